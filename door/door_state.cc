#include "door/door_state.h"

DoorState door;

void ResetDoorState() { door = DoorState{}; }
