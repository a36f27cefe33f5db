// The logon menu's own error log: one line in the error file for a setup
// error, with the date and the rounded time.
#pragma once

#include <cstdint>
#include <string>

struct Door;

struct LocalTime;

/// The error file every writer uses, the menu's line and the door's reports
/// alike: one spelling, resolved one way, so both reach one file even where
/// "welcomer.err" and "WELCOMER.ERR" both stand.
constexpr const char* kErrorFileName = "WELCOMER.ERR";

/// The whole line for an error raised at `when`: message, MM-DD-YYYY and
/// HH:MM:SS with the seconds rounded (hundredths of 50 or more add one,
/// carrying; the date stays as read), then CR LF.
std::string MenuErrorLine(Door& door, int16_t error_code, const LocalTime& when);

/// Writes the line for `error_code` at the door clock's time in the error
/// file (kErrorFileName in the current directory). Where the nodes share
/// that file (NodesShareErrorFile) the line is appended after "node N: ",
/// N the value %NODE% expands to; otherwise it replaces what the file held.
/// Either way the lines already there are kept when the line cannot be
/// written. False, with the error number in *error, when the file cannot
/// be created or written.
bool WriteMenuErrorLine(Door& door, int16_t error_code, int* error = nullptr);
