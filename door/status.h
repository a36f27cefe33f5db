// The sysop's two-row status line at the bottom of the local screen.
#pragma once

struct Door;

void StatusLine(Door& door);
