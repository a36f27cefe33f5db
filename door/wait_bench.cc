// Figures for the hot-key wait on a real line: the processor time WaitKey
// uses while nobody types for ten seconds, and the delay from a key landing
// on the caller's socket to WaitKey returning it. The caller is one end of a
// socketpair handed to the FOSSIL driver through WELCOMER_FOSSIL, as a BBS
// hands over a telnet connection. Targets: under 1% of one core while idle,
// under 20 ms from a key's arrival to its return.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/door.h"
#include "platform/clock.h"
#include "serial/serial.h"

namespace {

using Steady = std::chrono::steady_clock;

double ThreadCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double MsSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  int keys = argc > 2 ? std::atoi(argv[2]) : 50;

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    std::perror("socketpair");
    return 1;
  }
  setenv("WELCOMER_FOSSIL", std::to_string(sv[0]).c_str(), 1);

  ResetDoorState();
  door.LocalMode = kFalse;
  door.Fossil = kTrue;
  door.Comport = 1;
  door.FossPort = 0;
  door.CommFNum = -1;
  door.ComInit = "COM1:38400,N,8,1";
  door.KbTimeout = 24 * 3600;
  door.EndTime = ClockSeconds() + 12 * 3600;
  if (!FossilInit(door.FossPort)) {
    std::fprintf(stderr, "the FOSSIL driver did not answer on fd %d\n", sv[0]);
    return 1;
  }

  try {
    // Idle: nobody types for idle_seconds, then one key ends the wait.
    std::thread idle_caller([&] {
      std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
      (void)!write(sv[1], "i", 1);
    });
    double cpu_before = ThreadCpuMs();
    Steady::time_point start = Steady::now();
    std::string key = WaitKey();
    double wall_ms = MsSince(start);
    double cpu_ms = ThreadCpuMs() - cpu_before;
    idle_caller.join();
    std::printf("idle wait: %.0f ms wall, %.2f ms processor time, %.3f%% of one core (key %s)\n",
                wall_ms, cpu_ms, 100.0 * cpu_ms / wall_ms, key == "i" ? "ok" : "WRONG");

    // Latency: keys at random moments; from the write to WaitKey's return.
    std::atomic<int64_t> sent_ns{0};
    std::vector<double> delays;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause_ms(5, 120);
    std::vector<int> pauses;
    for (int i = 0; i < keys; ++i) pauses.push_back(pause_ms(random));
    std::thread caller([&] {
      for (int pause : pauses) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        sent_ns.store(Steady::now().time_since_epoch().count());
        (void)!write(sv[1], "k", 1);
        // The next key only after this one was taken.
        while (sent_ns.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    for (int i = 0; i < keys; ++i) {
      WaitKey();
      int64_t now = Steady::now().time_since_epoch().count();
      delays.push_back(static_cast<double>(now - sent_ns.load()) / 1e6);
      sent_ns.store(0);
    }
    caller.join();
    std::sort(delays.begin(), delays.end());
    std::printf("key delay over %d keys: median %.3f ms, 95th %.3f ms, max %.3f ms\n", keys,
                delays[delays.size() / 2], delays[delays.size() * 95 / 100], delays.back());
  } catch (const DoorEnded& ended) {
    std::fprintf(stderr, "the door ended with status %d\n", ended.status);
    return 1;
  }
  close(sv[1]);
  return 0;
}
