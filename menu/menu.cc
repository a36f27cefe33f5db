#include "menu/menu.h"

#include "door/door.h"

void RunLogonMenu(const std::string& command_tail) {
  std::string line = command_tail;
  DoorInit(line);
  DoorExit(12345);
}
