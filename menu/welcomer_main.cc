#include <string>

#include "door/door.h"
#include "menu/menu.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  try {
    RunLogonMenu(tail);
  } catch (const DoorEnded& end) {
    return end.status;
  }
}
