// Placeholders for procedures still being built; replaced at link time.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stdexcept>
#include <string>
#include "platform/signals.h"
namespace {
[[noreturn]] void NotBuilt(const char* n) { throw std::logic_error(std::string(n) + " is not built yet"); }
}  // namespace
// These two return instead of throwing, so a program that installs handlers and polls for a signal
// runs with the placeholders; being weak, they give way to an ordinary definition without a
// duplicate-symbol error.
__attribute__((weak)) void InstallSignalHandlers() {}
__attribute__((weak)) int PendingSignal() { return 0; }
__attribute__((weak)) void ClearPendingSignal() { NotBuilt(__func__); }
__attribute__((weak)) void RegisterCrashRestore(int fd, const struct termios& original, const char* reset_sequence) { NotBuilt(__func__); }
__attribute__((weak)) void UnregisterCrashRestore() { NotBuilt(__func__); }
