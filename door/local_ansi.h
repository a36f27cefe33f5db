// The local ANSI interpreter: the caller's screen text rendered on the
// local screen.
#pragma once

#include <string>

struct Door;

/// Renders `text` on the local screen and shows it on the console.
void LocalAnsiWrite(Door& door, const std::string& text);
/// Renders `text` on the local screen without drawing the console.
void LocalAnsiRender(Door& door, const std::string& text);
