// A small program that shows a known screen on the sysop's console and logs
// the keys it reads, so the console tests can drive a real terminal (a
// tmux pane) and look at it from outside.
//
//   console_probe DIR   writes DIR/pid, draws, then logs each key to DIR/keys
//                       as hex bytes. Keys: q ends normally, e calls exit(3),
//                       t throws out of main, a aborts. SIGTERM, SIGINT and
//                       SIGHUP end it like q, with status 128 + signal.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/signals.h"

namespace {

// The pattern the tests expect: "READY" on row 1, all 256 characters on
// rows 2-5 (64 a row, light grey on black), all 256 attributes on rows
// 7-10 and the cursor at row 20, column 10.
void DrawPattern(ScreenBuffer& s) {
  s.ClearAll();
  const std::string ready = "READY";
  for (size_t i = 0; i < ready.size(); ++i) s.Put(1, static_cast<int>(i) + 1, {static_cast<uint8_t>(ready[i]), 7});
  for (int n = 0; n < 256; ++n) {
    s.Put(2 + n / 64, 1 + n % 64, {static_cast<uint8_t>(n), 7});
    s.Put(7 + n / 64, 1 + n % 64, {static_cast<uint8_t>('A' + n % 26), static_cast<uint8_t>(n)});
  }
  s.Locate(20, 10);
  s.SetCursorVisible(true);
}

std::string Hex(const std::string& key) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char byte : key) {
    const auto c = static_cast<unsigned char>(byte);
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: console_probe DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  InstallSignalHandlers();
  std::string error;
  auto console = OpenSysopConsole(&error);
  if (!error.empty()) std::ofstream(dir + "/error") << error << "\n";
  std::ofstream(dir + "/pid") << getpid() << "\n";

  ScreenBuffer screen;
  DrawPattern(screen);
  console->Present(screen);
  std::ofstream keys(dir + "/keys");
  for (;;) {
    if (int sig = PendingSignal()) {
      console->Restore();
      return 128 + sig;
    }
    std::string key = console->ReadKey();
    if (key.empty()) {
      struct pollfd p = {console->WaitFd(), POLLIN, 0};
      poll(&p, p.fd < 0 ? 0 : 1, 20);
      continue;
    }
    keys << Hex(key) << "\n" << std::flush;
    if (key == "q") break;
    if (key == "e") std::exit(3);
    if (key == "t") throw std::runtime_error("probe: thrown out of main");
    if (key == "a") std::abort();
  }
  console->Restore();
  return 0;
}
