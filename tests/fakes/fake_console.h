// A console for tests: a scripted keyboard and a record of presents.
#pragma once

#include <deque>
#include <string>

#include "platform/console.h"

class FakeConsole : public Console {
 public:
  /// Queues keys; each string is one key ("\0D" style for extended keys).
  void PushKey(std::string key) { keys_.push_back(std::move(key)); }
  void PushExtended(unsigned char scan) { keys_.push_back(std::string("\0", 1) + static_cast<char>(scan)); }
  void PushText(const std::string& text) {
    for (char c : text) keys_.push_back(std::string(1, c));
  }
  size_t pending() const { return keys_.size(); }
  int presents() const { return presents_; }
  void set_attached(bool attached) { attached_ = attached; }

  bool Attached() const override { return attached_; }
  void Present(const ScreenBuffer&) override { ++presents_; }
  std::string ReadKey() override {
    if (keys_.empty()) return {};
    std::string k = keys_.front();
    keys_.pop_front();
    return k;
  }
  int WaitFd() const override { return -1; }
  void Restore() override { ++restores_; }
  int restores() const { return restores_; }

 private:
  std::deque<std::string> keys_;
  int presents_ = 0;
  int restores_ = 0;
  bool attached_ = false;
};
