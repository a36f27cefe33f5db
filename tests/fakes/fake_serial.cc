/*
 * Serial doubles that keep the traffic of a test in memory. Opening a device yields a handle that
 * forwards to the FakeLine the test also holds, so scripted input, carrier and sent bytes are
 * shared by both sides. An optional slow-caller mode works out the output queue from the clock
 * whenever it is asked for.
 */
#include "tests/fakes/fake_serial.h"

#include <cerrno>

namespace {

// A COM device handle that shares the test's FakeLine, so the test can
// look at it after the door closed the device.
class SharedLine : public Line {
 public:
  explicit SharedLine(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
  bool Send(std::string_view bytes) override { return line_->Send(bytes); }
  std::string Receive(size_t max) override { return line_->Receive(max); }
  size_t Waiting() override { return line_->Waiting(); }
  bool Carrier() override { return line_->Carrier(); }
  LineSettings Settings() override { return line_->Settings(); }
  int WaitFd() const override { return -1; }
  size_t Queued() const override { return line_->Queued(); }
  bool Backlogged() const override { return line_->Backlogged(); }

 private:
  std::shared_ptr<FakeLine> line_;
};

}  // namespace

void FakeLine::TakeOutputSlowly(Clock& clock, size_t bytes_per_second, size_t block) {
  // Only the pointer is kept, so the clock must outlive its use by this line.
  clock_ = &clock;
  rate_ = bytes_per_second;
  block_ = block;
  queued_ = 0;
  taken_up_to_ms_ = clock.MonotonicMs();
}

size_t FakeLine::Queued() const {
  // At rate 0 no clock may have been set, so this return comes before clock_ is used.
  if (rate_ == 0) return 0;
  const int64_t now = clock_->MonotonicMs();
  const auto taken = static_cast<size_t>((now - taken_up_to_ms_) * static_cast<int64_t>(rate_) / 1000);
  if (queued_ == 0 || taken >= queued_) {
    // An idle caller saves up no time to take a later burst at once.
    queued_ = 0;
    taken_up_to_ms_ = now;
  } else if (taken > 0) {
    queued_ -= taken;
    taken_up_to_ms_ += static_cast<int64_t>(taken) * 1000 / static_cast<int64_t>(rate_);
  }
  return queued_;
}

bool FakeLine::Send(std::string_view bytes) {
  ++send_calls_;
  if (!carrier_) return false;
  // Queued() first settles the time gone by, so that it is not counted against the new bytes: with
  // 100 queued and 30 taken since, sending 50 leaves 120.
  if (rate_ > 0) queued_ = Queued() + bytes.size();
  sent_.append(bytes);
  for (const auto& [trigger, answer] : answers_) {
    // Matching the end of everything sent lets a trigger split over several sends still be
    // answered.
    if (sent_.size() >= trigger.size() &&
        sent_.compare(sent_.size() - trigger.size(), trigger.size(), trigger) == 0) {
      input_ += answer;
    }
  }
  return true;
}

std::string FakeLine::Receive(size_t max) {
  std::string out = input_.substr(0, max);
  input_.erase(0, out.size());
  return out;
}

std::unique_ptr<Line> FakeSerialSystem::OpenDevice(int port, const ComOpenString& settings,
                                                   LineTrouble* trouble) {
  // Counted and recorded before the checks, so refused opens show too.
  ++opens_;
  last_open_ = settings;
  auto it = devices_.find(port);
  if (open_error_ != 0 || it == devices_.end()) {
    Troubled(trouble, open_error_ != 0 ? open_error_ : ENOENT);
    return nullptr;
  }
  return std::make_unique<SharedLine>(it->second);
}

std::optional<SerialSystem::UartState> FakeSerialSystem::QueryDevice(int port) {
  auto it = devices_.find(port);
  if (it == devices_.end()) return std::nullopt;
  return UartState{it->second->Settings(), it->second->Carrier()};
}
