// The sysop's chat with the caller (F10), and a piece of the local screen
// as ANSI text.
#pragma once

#include <cstdint>
#include <string>

struct Door;

void SysopChat(Door& door);
std::string ScreenToAnsi(Door& door, int16_t top, int16_t left, int16_t bottom, int16_t right);
