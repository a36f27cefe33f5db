// What the configuration check finds: one line each for the sysop, from
// the start-up's steps and the configuration's own lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

/// An error keeps a run from reaching the menu; a warning is something the
/// door copes with that the sysop should still mend; a note says what a run
/// would find.
enum class CheckLevel { kNote, kWarning, kError };

struct CheckFinding {
  CheckLevel level;
  std::string subject;  // "welcomer.cfg:3", "THISNODE", "drop file", ...
  std::string text;
  bool unusable = false;  // written in the configuration, but not usable as written
};

/// Findings collected in the order they are found.
class FindingList {
 protected:
  void Add(CheckLevel level, std::string subject, std::string text) {
    findings_.push_back({level, std::move(subject), std::move(text)});
  }
  void Error(std::string subject, std::string text) { Add(CheckLevel::kError, std::move(subject), std::move(text)); }
  void Warning(std::string subject, std::string text) {
    Add(CheckLevel::kWarning, std::move(subject), std::move(text));
  }
  void Note(std::string subject, std::string text) { Add(CheckLevel::kNote, std::move(subject), std::move(text)); }
  // Something written in the configuration that the door cannot use as
  // written: a run names it in the error file when it ends badly.
  void Unusable(std::string subject, std::string text) {
    Warning(std::move(subject), std::move(text));
    findings_.back().unusable = true;
  }

  std::vector<CheckFinding> findings_;
};
