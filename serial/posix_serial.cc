#include "serial/posix_serial.h"

#include "serial/serial.h"

void ResetPosixSerialSystem() {}
