// Placeholders for procedures still being built; each real definition
#pragma GCC diagnostic ignored "-Wunused-parameter"
// replaces its placeholder at link time. This file goes when all are built.
#include <stdexcept>
#include <string>
#include "door/door.h"
namespace {
// Throws with the procedure's name, so that a call to something unbuilt fails loudly instead of
// returning a made-up value. Being [[noreturn]], it also lets the non-void placeholders do without
// a return statement.
[[noreturn]] void NotBuilt(const char* name) { throw std::logic_error(std::string(name) + " is not built yet"); }
}  // namespace

// A weak definition yields to an ordinary one of the same symbol without a duplicate-definition
// error. The symbol includes the parameter types, so only a definition with exactly this parameter
// list takes over; a different list makes a separate overload and leaves the placeholder in force.
// __func__ is the bare name, giving "DoorPrint is not built yet".
__attribute__((weak)) void DoorPrint(int16_t color, int16_t line_end, const std::string& text) { NotBuilt(__func__); }
// The return type is not part of an ordinary function's symbol, so the linker will not notice if
// it differs from the real definition's.
__attribute__((weak)) std::string AnsiColor(int16_t attribute) { NotBuilt(__func__); }
__attribute__((weak)) int16_t ColorAttribute(int16_t foreground, int16_t background) { NotBuilt(__func__); }
__attribute__((weak)) std::string AnsiLocate(int16_t row, int16_t col) { NotBuilt(__func__); }
__attribute__((weak)) std::string StripAnsi(const std::string& text) { NotBuilt(__func__); }
__attribute__((weak)) void ClearScreen() { NotBuilt(__func__); }
__attribute__((weak)) void LocalPrint(const std::string& text) { NotBuilt(__func__); }
__attribute__((weak)) void LocalPrintAt(int16_t row, int16_t col, const std::string& text, int16_t attribute) { NotBuilt(__func__); }
__attribute__((weak)) void SetLocalColorAttribute(int16_t attribute) { NotBuilt(__func__); }
__attribute__((weak)) void LocalAnsiWrite(const std::string& text) { NotBuilt(__func__); }
__attribute__((weak)) void CheckTime() { NotBuilt(__func__); }
__attribute__((weak)) void CarrierCheck() { NotBuilt(__func__); }
__attribute__((weak)) void ReportError(int16_t code, const std::string& text) { NotBuilt(__func__); }
// Leaves by exception and does not end the process: a caller that catches std::exception would
// carry on running.
__attribute__((weak)) void DoorExit(int16_t level) { NotBuilt(__func__); }
__attribute__((weak)) int LastErrorNumber() { NotBuilt(__func__); }
__attribute__((weak)) std::string GetKey() { NotBuilt(__func__); }
// The throw comes before default_text is touched, so the caller's string stays as it was.
__attribute__((weak)) std::string InputLine(int16_t prompt_color, int16_t max_length, int16_t field_mode, std::string& default_text, int16_t input_color, const std::string& allowed_keys, const std::string& prompt) { NotBuilt(__func__); }
__attribute__((weak)) std::string WaitKey() { NotBuilt(__func__); }
__attribute__((weak)) void WaitForInput(int max_ms) { NotBuilt(__func__); }
__attribute__((weak)) void PrintFile(int16_t page_mode, const std::string& file_name) { NotBuilt(__func__); }
__attribute__((weak)) int16_t MorePrompt() { NotBuilt(__func__); }
__attribute__((weak)) void StatusLine() { NotBuilt(__func__); }
__attribute__((weak)) void SysopChat() { NotBuilt(__func__); }
__attribute__((weak)) std::string ScreenToAnsi(int16_t top, int16_t left, int16_t bottom, int16_t right) { NotBuilt(__func__); }
__attribute__((weak)) void DoorInit(std::string& command_line) { NotBuilt(__func__); }
__attribute__((weak)) void Help(const std::string& file_name) { NotBuilt(__func__); }
__attribute__((weak)) void LocalLogon() { NotBuilt(__func__); }
__attribute__((weak)) std::string ExpandEnv(const std::string& text) { NotBuilt(__func__); }
__attribute__((weak)) int16_t FileFound(const std::string& file_name) { NotBuilt(__func__); }
__attribute__((weak)) int OpenWithRetry(const std::string& dos_name, const std::string& place) { NotBuilt(__func__); }
__attribute__((weak)) std::string DoorInfo(std::string& file_name) { NotBuilt(__func__); }
__attribute__((weak)) std::string UartQuery() { NotBuilt(__func__); }
__attribute__((weak)) std::string CfgVar(const std::string& key) { NotBuilt(__func__); }
__attribute__((weak)) void SignalCheck() { NotBuilt(__func__); }
// A weak definition already satisfies the linker, which then need not fetch a real one out of a
// static library; an object file linked directly does replace it.
__attribute__((weak)) void NoteErrorNumber(int error_number) { NotBuilt(__func__); }
