// Serial test doubles: a line that records what was sent and delivers
// scripted input and carrier loss, and a serial system handing such lines
// out as the FOSSIL driver and as COM devices.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "serial/serial.h"

class FakeLine : public Line {
 public:
  /// Queues bytes for the door to receive.
  void Deliver(const std::string& bytes) { input_ += bytes; }
  /// The other side hangs up: no carrier, sends fail.
  void DropCarrier() { carrier_ = false; }
  void set_carrier(bool carrier) { carrier_ = carrier; }
  void set_settings(LineSettings s) { settings_ = s; }
  /// Everything the door sent, in order.
  const std::string& sent() const { return sent_; }
  void clear_sent() { sent_.clear(); }
  /// Number of Send calls (one per FOSSIL byte, one per COM write).
  int send_calls() const { return send_calls_; }
  /// Sends answered with this text once the door sent `trigger` (for
  /// terminals that answer queries).
  void AnswerOn(const std::string& trigger, const std::string& answer) {
    answers_[trigger] = answer;
  }

  /// From now on the caller takes what the door sends at `bytes_per_second`
  /// of `clock`; the rest is queued, and a whole `block` queued holds the
  /// sender back, as a caller on a slow line does.
  void TakeOutputSlowly(Clock& clock, size_t bytes_per_second, size_t block);

  bool Send(std::string_view bytes) override;
  std::string Receive(size_t max) override;
  size_t Waiting() override { return input_.size(); }
  bool Carrier() override { return carrier_; }
  LineSettings Settings() override { return settings_; }
  int WaitFd() const override { return -1; }
  size_t Queued() const override;
  bool Backlogged() const override { return rate_ > 0 && Queued() >= block_; }

 private:
  // TakeOutputSlowly: the bytes the caller has not taken by the clock.
  Clock* clock_ = nullptr;
  size_t rate_ = 0;
  size_t block_ = 0;
  mutable size_t queued_ = 0;
  mutable int64_t taken_up_to_ms_ = 0;
  std::string input_;
  std::string sent_;
  int send_calls_ = 0;
  bool carrier_ = true;
  LineSettings settings_{};
  std::map<std::string, std::string> answers_;
};

class FakeSerialSystem : public SerialSystem {
 public:
  /// Installs a FOSSIL driver whose line is returned.
  FakeLine& InstallFossil() {
    fossil_ = std::make_unique<FakeLine>();
    return *fossil_;
  }
  /// Gives standard port `port` (1..4) a device; returned for inspection.
  FakeLine& AddDevice(int port) {
    auto& slot = devices_[port];
    slot = std::make_shared<FakeLine>();
    return *slot;
  }
  FakeLine* device(int port) {
    auto it = devices_.find(port);
    return it == devices_.end() ? nullptr : it->second.get();
  }
  /// Settings the last OpenDevice was given.
  const std::optional<ComOpenString>& last_open() const { return last_open_; }
  int opens() const { return opens_; }
  /// Makes OpenDevice fail with this errno (0: succeed).
  void set_open_error(int err) { open_error_ = err; }

  Line* FossilLine() override { return fossil_.get(); }
  /// The installed FOSSIL line is the caller's line; with none, no caller.
  CallerChoice ChooseCallerLine(const CallerLineRequest& request) override {
    CallerChoice choice;
    choice.ok = fossil_ != nullptr;
    choice.what = "the test line";
    if (!choice.ok) choice.why = request.named.empty() ? "no caller found" : "line not open";
    return choice;
  }
  bool PortHasDevice(int port) override { return devices_.count(port) != 0; }
  std::unique_ptr<Line> OpenDevice(int port, const ComOpenString& settings, LineTrouble* trouble) override;
  std::optional<UartState> QueryDevice(int port) override;

 private:
  std::unique_ptr<FakeLine> fossil_;
  std::map<int, std::shared_ptr<FakeLine>> devices_;
  std::optional<ComOpenString> last_open_;
  int opens_ = 0;
  int open_error_ = 0;
};
