/*
 * Compares MenuErrorMessage with literal texts for errors 5 and 7, and expects an empty text for 0
 * and 14, just outside the numbered range.
 */
#include "startup/setup_rules.h"

#include <gtest/gtest.h>

#include "door/door_test_fixture.h"

TEST(SetupErrorTexts, AreTheFixedTexts) {
  FakeDoor fake;
  Door& door = fake.door;
  EXPECT_EQ(MenuErrorMessage(door, 7), "Error 7 - variable MINSYSOP invaild in CFG file.");
  EXPECT_EQ(MenuErrorMessage(door, 5), "Error 5 - variable THISNODE invalid in CFG file.");
  EXPECT_EQ(MenuErrorMessage(door, 0), "");
  EXPECT_EQ(MenuErrorMessage(door, 14), "");
}
