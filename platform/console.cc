/*
 * Holds the process's one screen buffer and a pointer to its current console; passing nullptr puts
 * the headless one back.
 */
#include "platform/console.h"

namespace {
ScreenBuffer g_screen;
HeadlessConsole g_headless;
Console* g_console = &g_headless;
}  // namespace

ScreenBuffer& LocalScreen() { return g_screen; }
Console& LocalConsole() { return *g_console; }
void SetLocalConsole(Console* console) { g_console = console ? console : &g_headless; }
bool LocalConsoleInstalled() { return g_console != &g_headless; }
void PresentLocalScreen() { g_console->Present(g_screen); }
