// The display-file printer: a screen file shown to the caller page by page.
#pragma once

#include <cstdint>
#include <string>

struct Door;

/// How PrintFile shows a file: after clearing the local screen (the caller's
/// is never cleared) or from where the cursor is, and with the More prompt
/// every page or non-stop. A line with an ANSI sequence turns a paged print
/// non-stop from there on.
enum class PageMode : int8_t {
  kPaged,               // from the cursor, the More prompt every page
  kClearThenPaged,      // the local screen cleared first, then as kPaged
  kNonStop,             // from the cursor, no pauses
  kClearThenNonStop,    // the local screen cleared first, then as kNonStop
};

/// Shows `file_name` to the caller and on the local screen; a file that is
/// not there is reported (ReportCode::kScreenFileMissing), one that cannot
/// be opened as a failed open.
void PrintFile(Door& door, PageMode page_mode, const std::string& file_name);

/// The answers to the More prompt.
enum class MoreAnswer : int8_t {
  kYes,         // "Y": the next page
  kNo,          // "N": the print stops
  kContinuous,  // any other answer: the rest non-stop
};
MoreAnswer MorePrompt(Door& door);
