// Placeholders for procedures still being built; each real definition
#pragma GCC diagnostic ignored "-Wunused-parameter"
// replaces its placeholder at link time. This file goes when all are built.
#include <stdexcept>
#include <string>
#include "platform/dosfs.h"
namespace {
[[noreturn]] void NotBuilt(const char* name) { throw std::logic_error(std::string(name) + " is not built yet"); }
}  // namespace
namespace dosfs {
__attribute__((weak)) std::string PosixPath(std::string_view dos_path) { NotBuilt(__func__); }
__attribute__((weak)) bool FindFirst(std::string_view spec, int attributes, SearchState& state) { NotBuilt(__func__); }
__attribute__((weak)) bool FindNext(SearchState& state) { NotBuilt(__func__); }
__attribute__((weak)) SearchState& CurrentSearch() { NotBuilt(__func__); }
__attribute__((weak)) bool FindFirst(std::string_view spec, int attributes) { NotBuilt(__func__); }
__attribute__((weak)) bool FindNext() { NotBuilt(__func__); }
__attribute__((weak)) std::optional<FoundEntry> FindEntry(std::string_view spec, int attributes) { NotBuilt(__func__); }
__attribute__((weak)) int OpenFile(std::string_view dos_path, int flags) { NotBuilt(__func__); }
__attribute__((weak)) uint16_t PackedDate(time_t t) { NotBuilt(__func__); }
__attribute__((weak)) uint16_t PackedTime(time_t t) { NotBuilt(__func__); }
}  // namespace dosfs
