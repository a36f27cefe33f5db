// A fresh door for every test: a door of its own on a fake clock, keyboard
// and serial system, and a temporary current directory (DoorScreenTest);
// DoorTest adds the port table as the start-up saves it and callers on a
// COM device or the FOSSIL driver. Derive a fixture from either, or use it
// as is with TEST_F.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "door/chat.h"
#include "door/door_state.h"
#include "door/report.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "serial/serial.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_serial.h"

/// A door on the fakes whose F10 starts the chat, as the session's start
/// makes it.
inline Door ChattingDoor(FakeClock& clock, FakeSerialSystem& serial, FakeConsole& console) {
  Door door(clock, serial, &console);
  door.StartChat = SysopChat;
  return door;
}

/// A door on fakes for a test that needs nothing more: no directory, no
/// port table.
struct FakeDoor {
  FakeClock clock;
  FakeConsole console;
  FakeSerialSystem serial;
  Door door = ChattingDoor(clock, serial, console);
};

class DoorScreenTest : public ::testing::Test {
 protected:
  /// Door state, screen and pending signal as at the start of a run (for
  /// tables of cases that need a fresh door per case).
  virtual void FreshDoor() {
    door = ChattingDoor(clock, serial, console);
    door.mutable_identity().ErrorFile = "WELCOMER.ERR";
    ClearPendingSignal();
  }

  void SetUp() override {
    FreshDoor();
    clock.SetDate(2026, 12, 22);
    clock.SetTime(12, 0, 0);

    old_dir_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "door_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }

  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  FakeClock clock;
  FakeConsole console;
  FakeSerialSystem serial;
  Door door{clock, serial, &console};
  std::filesystem::path dir_;
  std::filesystem::path old_dir_;

  /// Runs `body`, which must end the door; returns its exit status, or -1
  /// when it returned normally.
  static int ExitStatusOf(const std::function<void()>& body) {
    try {
      body();
    } catch (const DoorEnded& ended) {
      return ended.status;
    }
    return -1;
  }
  /// The same for one door procedure run on the test's door.
  int ExitStatusOf(void (*procedure)(Door&)) {
    return ExitStatusOf([&] { procedure(door); });
  }

  /// The 80 characters of a local screen row.
  std::string ScreenRow(int row) const {
    std::string text;
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      text.push_back(static_cast<char>(door.screen.At(row, col).ch));
    }
    return text;
  }

  /// A local screen row with trailing blanks removed.
  std::string ScreenText(int row) const {
    std::string text = ScreenRow(row);
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  /// A file of the temporary directory, whole.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
  }
};

class DoorTest : public DoorScreenTest {
 protected:
  void FreshDoor() override {
    DoorScreenTest::FreshDoor();
    // What DoorInit would have saved, so a DoorExit leaves the table as is.
    door.mutable_port().SavedComTable = {0xF8, 0x03, 0xF8, 0x02};
  }

  /// A caller on a COM device on `port`, carrier present.
  FakeLine& ConnectComCaller(int port = 2) {
    FakeLine& line = serial.AddDevice(port);
    door.mutable_port().LocalMode = false;
    door.mutable_port().Fossil = false;
    door.mutable_port().Comport = static_cast<int16_t>(port);
    door.mutable_port().ComInit = "COM" + std::to_string(port) + ":2400,N,8,1";
    EXPECT_TRUE(door.serial.ComOpen(door.port().ComInit, 8192));
    return line;
  }

  /// A caller through the FOSSIL driver on `port`, carrier present.
  FakeLine& ConnectFossilCaller(int port = 1) {
    FakeLine& line = serial.InstallFossil();
    door.mutable_port().LocalMode = false;
    door.mutable_port().Fossil = true;
    door.mutable_port().Comport = static_cast<int16_t>(port);
    door.mutable_port().FossPort = static_cast<int16_t>(port - 1);
    door.mutable_port().CommFNum = -1;
    door.mutable_port().ComInit = "COM" + std::to_string(port) + ":19200,N,8,1";
    return line;
  }
};
