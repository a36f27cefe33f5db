// Placeholders for procedures still being built; each real definition
#pragma GCC diagnostic ignored "-Wunused-parameter"
// replaces its placeholder at link time. This file goes when all are built.
#include <stdexcept>
#include <string>
#include "serial/serial.h"
namespace {
// Ends a call with an exception that carries the procedure's name, such as "FossilInit is not
// built yet". Control never comes back from here, so the placeholders that have a return type need
// no return statement.
[[noreturn]] void NotBuilt(const char* name) { throw std::logic_error(std::string(name) + " is not built yet"); }
}  // namespace

// Parameter types are part of a C++ symbol name, so a real definition takes over only when they
// match exactly; with different ones it is a separate overload and this placeholder still answers.
__attribute__((weak)) ComOpenString ParseComOpenString(std::string_view text) { NotBuilt(__func__); }
// A reference has no empty value to return, so there is no neutral result to give here.
__attribute__((weak)) SerialSystem& PosixSerialSystem() { NotBuilt(__func__); }
__attribute__((weak)) void SetSerialSystem(SerialSystem* system) { NotBuilt(__func__); }
__attribute__((weak)) SerialSystem& CurrentSerialSystem() { NotBuilt(__func__); }
__attribute__((weak)) uint8_t BiosComTableByte(int offset) { NotBuilt(__func__); }
__attribute__((weak)) void SetBiosComTableByte(int offset, uint8_t value) { NotBuilt(__func__); }
__attribute__((weak)) uint16_t BiosComBase(int port) { NotBuilt(__func__); }
__attribute__((weak)) void SetBiosComBase(int port, uint16_t base) { NotBuilt(__func__); }
__attribute__((weak)) int StandardPortOfBase(uint16_t base) { NotBuilt(__func__); }
__attribute__((weak)) bool FossilInit(int fossil_port) { NotBuilt(__func__); }
__attribute__((weak)) uint8_t FossilSpeedCode(int32_t speed) { NotBuilt(__func__); }
__attribute__((weak)) void FossilSetSpeed(int fossil_port, int32_t speed) { NotBuilt(__func__); }
__attribute__((weak)) void FossilFlow(int fossil_port) { NotBuilt(__func__); }
__attribute__((weak)) void FossilSend(int fossil_port, uint8_t byte) { NotBuilt(__func__); }
__attribute__((weak)) int FossilReceive(int fossil_port) { NotBuilt(__func__); }
__attribute__((weak)) uint16_t FossilStatus(int fossil_port) { NotBuilt(__func__); }
// Returning false would look like a caller who hung up; the exception keeps the two apart.
__attribute__((weak)) bool FossilCarrier(int fossil_port) { NotBuilt(__func__); }
__attribute__((weak)) bool ComOpen(std::string_view open_string, int buffer_size) { NotBuilt(__func__); }
__attribute__((weak)) bool ComIsOpen() { NotBuilt(__func__); }
// The void placeholders throw as well, so bytes handed over are not dropped in silence.
__attribute__((weak)) void ComWrite(std::string_view bytes) { NotBuilt(__func__); }
__attribute__((weak)) bool ComWaiting() { NotBuilt(__func__); }
__attribute__((weak)) size_t ComCount() { NotBuilt(__func__); }
__attribute__((weak)) std::string ComRead(size_t n) { NotBuilt(__func__); }
__attribute__((weak)) void ComClose() { NotBuilt(__func__); }
__attribute__((weak)) int16_t UartCarrier(int port) { NotBuilt(__func__); }
__attribute__((weak)) int UartDataBits(int port) { NotBuilt(__func__); }
__attribute__((weak)) int UartStopBits(int port) { NotBuilt(__func__); }
__attribute__((weak)) int UartParity(int port) { NotBuilt(__func__); }
__attribute__((weak)) int32_t UartSpeed(int port) { NotBuilt(__func__); }
__attribute__((weak)) int32_t SpeedOfDivisor(uint16_t divisor) { NotBuilt(__func__); }
__attribute__((weak)) std::vector<int> CallerWaitFds() { NotBuilt(__func__); }
// Throws like the rest, so a call from a destructor that lets the exception out ends the program
// through std::terminate.
__attribute__((weak)) void SerialShutdown() { NotBuilt(__func__); }
