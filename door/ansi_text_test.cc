/*
 * Checks the exact bytes of the colour, cursor and filter functions, then the screen copy by a
 * round trip. Colour results depend on the memory kept in the door, so those tests run attributes
 * in sequence and clear the memory between runs. The round trip feeds the copied text to the local
 * ANSI writer and compares the cells with the screen as it was.
 */
#include "door/ansi_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "door/local_ansi.h"
#include "platform/screen.h"

namespace {

const std::string E = "\x1b";

// Colour builders and the filter need no port.
class ColourTest : public DoorScreenTest {
 protected:
  void SetUp() override {
    DoorScreenTest::SetUp();
    door.mutable_caller().Ansi = true;
  }
};

// Steps of one run share the colour memory, so each expected text holds only after the steps
// before it.
struct ColourRun {
  const char* name;
  std::vector<std::pair<int16_t, std::string>> steps;  // attribute, returned
};

TEST_F(ColourTest, AnsiColorSequences) {
  const std::vector<ColourRun> runs = {
      {"worked example",
       {{0x07, E + "[0;37m"},
        {0x0F, E + "[0;1;37m"},
        {0x1E, E + "[33;44m"},
        {0x07, E + "[0;37;40m"},
        {0x07, ""}}},
      {"zero resets, next starts with a reset", {{0x0E, E + "[0;1;33m"}, {0, ""}, {0x0E, E + "[0;1;33m"}}},
      {"blink", {{0x87, E + "[0;5;37m"}}},
      {"reset keeps a coloured background", {{0x1E, E + "[0;1;33;44m"}, {0x17, E + "[0;37;44m"}}},
      {"reset before a background alone is dropped", {{0, ""}, {0x10, E + "[44m"}}},
      {"grey on black without bold is a plain reset", {{0x14, E + "[0;31;44m"}, {0x07, E + "[0m"}}},
      {"dark after bright resets", {{0x0F, E + "[0;1;37m"}, {0x04, E + "[0;31m"}}},
  };
  for (const ColourRun& run : runs) {
    SCOPED_TRACE(run.name);
    // Without this a run would start from the colour the previous one ended on, and its first
    // sequence would lack the reset.
    door.output.ansi_color = AnsiColorMemory{};
    for (const auto& [attribute, expected] : run.steps) {
      EXPECT_EQ(AnsiColor(door, attribute), expected) << "attribute " << attribute;
    }
  }
}

// The plain-caller check comes before the handling of attribute 0, so even a 0 leaves the memory
// at 15 and the repeated 0x0F gives nothing.
TEST_F(ColourTest, AnsiColorForPlainCallerIsEmptyAndKeepsState) {
  EXPECT_EQ(AnsiColor(door, 0x0F), E + "[0;1;37m");
  door.mutable_caller().Ansi = false;
  EXPECT_EQ(AnsiColor(door, 0x1E), "");
  EXPECT_EQ(AnsiColor(door, 0), "");
  door.mutable_caller().Ansi = true;
  EXPECT_EQ(door.output.ansi_color.last_foreground, 15);  // neither call touched it
  EXPECT_EQ(AnsiColor(door, 0x0F), "");
}

TEST_F(ColourTest, ColorAttributeAndLocate) {
  EXPECT_EQ(ColorAttribute(14, 1), 0x1E);
  EXPECT_EQ(ColorAttribute(20, 1), 0x94);  // blinking red on blue
  EXPECT_EQ(AnsiLocate(0, 5), E + "[H");
  EXPECT_EQ(AnsiLocate(24, 1), E + "[24;1H");
  EXPECT_EQ(AnsiLocate(3, 0), E + "[H");
}

// In the third case 'n' does not end a sequence, so skipping runs on to the 'l' of "world" and
// only the 'd' comes out. The fourth ends inside a sequence, which is dropped.
TEST_F(ColourTest, StripAnsi) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {E + "[1;31mRed" + E + "[0m", "Red"},
      {E + "[2J" + E + "[1;1HTop", E + "[2J" + E + "[1;1HTop"},
      {"x" + E + "[6n world", "xd"},
      {"open" + E + "[1;3", "open"},
      {"plain text", "plain text"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripAnsi(in), out);
}

using ScreenToAnsiTest = DoorScreenTest;

TEST_F(ScreenToAnsiTest, PlainCallerGetsCursorSequencesAndCharacters) {
  door.screen.Put(2, 3, Cell{'A', 7});
  door.screen.Put(2, 4, Cell{'B', 0x1E});
  door.screen.Put(3, 3, Cell{0xFF, 0xFF});  // copied like any other cell
  door.screen.Put(3, 4, Cell{'D', 7});
  // The literal is split because D is a hex digit and would otherwise be read as part of the \xff
  // escape.
  EXPECT_EQ(ScreenToAnsi(door, 2, 3, 3, 4), "\x1b[2;3HAB\x1b[3;3H\xff" "D");
}

TEST_F(ScreenToAnsiTest, ReplayRedrawsCharactersAndColours) {
  door.mutable_caller().Ansi = true;
  // Covers grey, bright, coloured backgrounds, blinking bright red and black on grey, ending in
  // the step back to grey on black that is shortened to a plain reset.
  const uint8_t attrs[] = {0x07, 0x0F, 0x1E, 0x4A, 0x8C, 0x70, 0x07};
  for (int col = 1; col <= 7; ++col) door.screen.Put(4, col, Cell{static_cast<uint8_t>('a' + col), attrs[col - 1]});
  door.screen.Put(5, 1, Cell{'z', 0x1E});
  std::string copy = ScreenToAnsi(door, 4, 1, 5, 7);

  // The baseline is taken before the wipe, so cells can match only if the replay really redraws
  // them.
  ScreenBuffer before = door.screen;
  LocalAnsiWrite(door, "\x1b[0m\x1b[2J");
  LocalAnsiWrite(door, copy);
  for (int row = 4; row <= 5; ++row) {
    for (int col = 1; col <= 7; ++col) {
      EXPECT_EQ(door.screen.At(row, col), before.At(row, col)) << row << "," << col;
    }
  }
}

}  // namespace
