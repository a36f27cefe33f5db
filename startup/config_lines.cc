/*
 * Turns the raw lines of a configuration into findings about how a run will read them.
 * ConfigurationLineFindings builds a LineChecker, whose Run makes three passes: over the lines one
 * by one, over the values of the door's keys, and over the program's keys to see which line
 * supplies each. The passes put each line through CollapseBlankEquals first, so they judge the
 * same text. The two kinds of key differ: for a door key the last line counts, for a program key
 * the first.
 */
#include "startup/config_lines.h"

#include <string>
#include <string_view>
#include <vector>

#include "door/report.h"
#include "platform/dostext.h"
#include "startup/cfgvar.h"
#include "startup/setup_rules.h"
#include "startup/text_file.h"

namespace {

// A text shorter than the prefix is no match: substr stops at its end and the comparison fails.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// How many bytes of `text` the door's numeric reading takes (leading blanks
// included), 0 when no number starts it.
size_t NumberLength(std::string_view s) {
  // Has to accept the same bytes as NumericValue, or NumberTrouble would report a remainder that
  // the reading did in fact use. "5min" gives 1, "12abc" gives 2 and "0x64" gives 1, as the x ends
  // the number.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
  auto digit_of = [](char c, int base) {
    // OR with 0x20 makes an ASCII letter lower case. Other characters become 99, which is above
    // every base used here.
    int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : 99;
    return d < base;
  };
  if (i < s.size() && s[i] == '&') {
    size_t j = i + 1;
    // A bare & means octal; H and B change the base, while O and Q are only skipped. "&HFF" takes
    // 4 bytes and "&17" takes 3.
    int base = 8;
    if (j < s.size()) {
      char r = static_cast<char>(UpperChar(static_cast<uint8_t>(s[j])));
      if (r == 'H') base = 16;
      if (r == 'B') base = 2;
      if (r == 'H' || r == 'B' || r == 'O' || r == 'Q') ++j;
    }
    size_t start = j;
    while (j < s.size() && digit_of(s[j], base)) ++j;
    // A prefix with no digit after it, such as "&H", is no number at all, so the blanks before it
    // do not count either.
    return j == start ? 0 : j;
  }
  size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  bool digits = false;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') { ++j; digits = true; }
  // Digits on either side of the point will do: "5." and ".5" both take 2 bytes, but "." alone
  // gives 0.
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') { ++j; digits = true; }
  }
  if (!digits) return 0;
  if (j < s.size() && (s[j] == 'E' || s[j] == 'e' || s[j] == 'D' || s[j] == 'd')) {
    size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    size_t exp_start = k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    // The exponent counts only if it has a digit. "1E5" takes 3 bytes, while "1E+" takes 1 and
    // leaves "E+" as the remainder.
    if (k > exp_start) j = k;
  }
  return j;
}

}  // namespace

// What the numeric reading makes of a value the sysop meant as a number,
// or "" when it reads cleanly.
std::string NumberTrouble(std::string_view value) {
  size_t used = NumberLength(value);
  // An empty value ends here too, as no byte of it starts a number.
  if (used == 0) return Quoted(QuotedExcerpt(value)) + " is no number: read as 0";
  std::string_view rest = value.substr(used);
  // Blanks after the number are harmless and count as a clean reading.
  if (rest.find_first_not_of(" \t") == std::string_view::npos) return {};
  return Quoted(QuotedExcerpt(rest)) + " after the number is not read: " + Quoted(QuotedExcerpt(value)) + " reads as " +
         Trim(NumberText(RoundToInteger(NumericValue(value))));
}

// `key` must be in upper case and include its "=". A missing key and an empty value both return
// "", so a caller who needs to tell them apart has to look for the line itself.
std::string DoorKeyValue(const std::vector<std::string>& lines, std::string_view key) {
  std::string any, exact;
  // Needed because an upper-case line may hold an empty value, and it still wins over a lower-case
  // line that has one.
  bool have_exact = false;
  for (const std::string& raw : lines) {
    const std::string line = CollapseBlankEquals(raw);
    if (!StartsWith(UpperCase(line), key)) continue;
    // Further copies of the key inside the value are removed as well: "DOORFILE=DOORFILE=A" yields
    // "A".
    std::string v = TrimValueEnd(ReplaceAll(line.substr(key.size()), std::string(key), ""));
    if (StartsWith(line, key)) {
      exact = v;
      have_exact = true;
    } else {
      any = v;
    }
  }
  return have_exact ? exact : any;
}

namespace {

// The findings on one configuration's lines.
class LineChecker : public FindingList {
 public:
  LineChecker(const std::string& name, const std::vector<std::string>& lines) : name_(name), lines_(lines) {}

  std::vector<CheckFinding> Run() {
    CheckLines();
    CheckDoorValues();
    CheckProgramKeyLines();
    // Moves the findings out, so an object is good for one Run.
    return std::move(findings_);
  }

 private:
  std::string LineSubject(size_t number) const { return name_ + ":" + std::to_string(number); }

  void CheckLines();
  void CheckDoorValues();
  void CheckProgramKeyLines();

  const std::string& name_;
  const std::vector<std::string>& lines_;
};

void LineChecker::CheckLines() {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string subject = LineSubject(i + 1);
    const std::string line = CollapseBlankEquals(lines_[i]);
    const std::string upper = UpperCase(line);
    std::string_view door_key;
    // Tested on the upper-case copy, so a door key is recognised in any case; its spelling is
    // judged further down.
    for (std::string_view k : kDoorConfigKeys) {
      if (StartsWith(upper, k)) door_key = k;
    }
    const size_t equals = line.find('=');
    if (door_key.empty() && equals == std::string::npos) {
      // A key that lost its "=" is read as nothing at all.
      const std::string word = upper.substr(0, upper.find_first_of(" \t"));
      for (std::string_view k : kDoorConfigKeys) {
        // The table's door keys end in "=", which is cut off for the comparison: "MAXTIME 30" has
        // the word MAXTIME and matches "MAXTIME=". Other lines without "=" pass in silence.
        if (word == k.substr(0, k.size() - 1)) {
          Unusable(subject, Quoted(QuotedExcerpt(line)) + " has no '=': the line is ignored");
        }
      }
      for (std::string_view k : kProgramKeys) {
        if (word == k) Unusable(subject, Quoted(QuotedExcerpt(line)) + " has no '=': the line is ignored");
      }
      continue;
    }
    if (equals == std::string::npos) continue;
    const std::string value = line.substr(door_key.empty() ? equals + 1 : door_key.size());
    if (TrimValueEnd(value) != value) Warning(subject, "blanks or tabs after the value (dropped)");
    if (!door_key.empty()) {
      if (!StartsWith(line, door_key)) {
        // Does the key stand in upper case on another line?
        size_t upper_line = 0;
        // Goes on to the last match, because DoorKeyValue also lets the last upper-case line win.
        for (size_t j = 0; j < lines_.size(); ++j) {
          if (StartsWith(CollapseBlankEquals(lines_[j]), door_key)) upper_line = j + 1;
        }
        if (upper_line != 0) {
          Unusable(subject, Quoted(line.substr(0, door_key.size())) + " is not in upper case and is ignored: " +
                               std::string(door_key) + " stands on line " + std::to_string(upper_line));
        } else {
          Warning(subject, Quoted(line.substr(0, door_key.size())) + " is not in upper case (read as " +
                               std::string(door_key) + ")");
        }
      }
      continue;
    }
    // The position was found in `line` but cuts `upper`, so UpperCase must keep the length
    // unchanged.
    std::string key = Trim(upper.substr(0, equals));
    bool known = false;
    for (std::string_view k : kProgramKeys) known = known || key == k;
    if (!known) {
      Unusable(subject, Quoted(QuotedExcerpt(line.substr(0, equals + 1))) + " is no key of this door (not used)");
    }
  }
}

void LineChecker::CheckDoorValues() {
  auto value_of = [this](std::string_view key) { return DoorKeyValue(lines_, key); };
  // Absent keys give no finding; without this test their empty value would be reported as no
  // number.
  auto present = [this](std::string_view key) {
    for (const std::string& raw : lines_) {
      if (StartsWith(UpperCase(CollapseBlankEquals(raw)), key)) return true;
    }
    return false;
  };
  for (std::string_view key : {std::string_view("MAXTIME="), std::string_view("KBTIME=")}) {
    if (!present(key)) continue;
    std::string trouble = NumberTrouble(value_of(key));
    if (!trouble.empty()) Unusable(std::string(key.substr(0, key.size() - 1)), trouble);
  }
  if (present("KBTIME=") && MinutesToSeconds(value_of("KBTIME=")) <= 0) {
    Error("KBTIME", "gives no keyboard time: the first time check ends the door (status 3)");
  }
  if (present("FOSSIL=")) {
    const std::string v = value_of("FOSSIL=");
    // The first letter decides, in either case: "yes" passes as Y, while "maybe" and an empty
    // value are reported.
    const char first = v.empty() ? '\0' : static_cast<char>(UpperChar(static_cast<uint8_t>(v[0])));
    if (first != 'Y' && first != 'N') Unusable("FOSSIL", Quoted(QuotedExcerpt(v)) + " is neither Y nor N: read as N");
  }
  if (present("COMPORT=")) {
    const std::string v = value_of("COMPORT=");
    // After a leading H the rest is checked as a number, and the range 1 to 4 does not apply to
    // it.
    const bool h_form = !v.empty() && UpperChar(static_cast<uint8_t>(v[0])) == 'H';
    std::string trouble = NumberTrouble(h_form ? v.substr(1) : v);
    if (!trouble.empty()) {
      Unusable("COMPORT", trouble);
    } else if (!h_form && (NumericInt(v) < 1 || NumericInt(v) > 4)) {
      Unusable("COMPORT", Quoted(QuotedExcerpt(v)) + " is no port (1 to 4, or H and a base address)");
    }
  }
  if (present("IRQ=")) {
    std::string trouble = NumberTrouble(value_of("IRQ="));
    if (!trouble.empty()) Unusable("IRQ", trouble);
  }
}

void LineChecker::CheckProgramKeyLines() {
  for (std::string_view key : kProgramKeys) {
    const std::string wanted = std::string(key) + "=";
    // Which line CfgVar takes: the first holding KEY= in upper case, else
    // the first holding it in any case.
    size_t taken = 0, first_any = 0;
    std::vector<size_t> starting;  // lines that start with the key
    for (size_t i = 0; i < lines_.size(); ++i) {
      const std::string line = CollapseBlankEquals(lines_[i]);
      const std::string upper = UpperCase(line);
      bool door_line = false;
      for (std::string_view k : kDoorConfigKeys) door_line = door_line || StartsWith(upper, k);
      if (door_line || line.find('=') == std::string::npos) continue;
      // Searches the whole line, not just its start. With no KEY2 line before it, "NOTKEY2=X"
      // therefore supplies KEY2, and that is reported below.
      if (taken == 0 && line.find(wanted) != std::string::npos) taken = i + 1;
      if (first_any == 0 && upper.find(wanted) != std::string::npos) first_any = i + 1;
      if (StartsWith(upper, wanted)) starting.push_back(i + 1);
    }
    if (taken == 0) taken = first_any;
    if (taken == 0) continue;
    const std::string line = CollapseBlankEquals(lines_[taken - 1]);
    if (!StartsWith(UpperCase(line), wanted)) {
      Unusable(std::string(key), "taken from line " + std::to_string(taken) + " " + Quoted(QuotedExcerpt(line)) +
                                    ", where " + wanted + " stands inside another key");
    }
    for (size_t n : starting) {
      if (n != taken) {
        Unusable(LineSubject(n), wanted + " again: line " + std::to_string(taken) + " counts, this one is not used");
      }
    }
  }
}

}  // namespace

std::vector<CheckFinding> ConfigurationLineFindings(const std::string& name, const std::vector<std::string>& lines) {
  return LineChecker(name, lines).Run();
}
