#include "door/door_state.h"

namespace {

// The console of a door that has none: nothing shown, no keys.
HeadlessConsole no_console;

}  // namespace

Door::Door(Clock& door_clock, SerialSystem& serial_system, Console* given_console)
    : clock(&door_clock),
      serial(serial_system),
      console(given_console != nullptr ? given_console : &NoConsole()) {}

Console& Door::NoConsole() { return no_console; }
