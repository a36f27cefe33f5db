// A layer on the caller's line: forwards every call to the line below it,
// so a layer overrides only what it changes (framing, character set).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "serial/line.h"

class LineLayer : public Line {
 public:
  /// A layer that owns the line below it.
  explicit LineLayer(std::unique_ptr<Line> inner) : owned_(std::move(inner)), inner_(owned_.get()) {}
  /// A layer on a line someone else owns (the port's view of the handle).
  explicit LineLayer(Line* shared) : inner_(shared) {}

  bool Send(std::string_view bytes) override { return inner_->Send(bytes); }
  std::string Receive(size_t max) override { return inner_->Receive(max); }
  size_t Waiting() override { return inner_->Waiting(); }
  bool Carrier() override { return inner_->Carrier(); }
  LineSettings Settings() override { return inner_->Settings(); }
  int WaitFd() const override { return inner_->WaitFd(); }
  void SetSpeed(int32_t speed) override { inner_->SetSpeed(speed); }
  void FlowControlOff() override { inner_->FlowControlOff(); }
  size_t Queued() const override { return inner_->Queued(); }
  bool Backlogged() const override { return inner_->Backlogged(); }
  bool Flush() override { return inner_->Flush(); }
  int SendWaitFd() const override { return inner_->SendWaitFd(); }
  int ReadPauseMs() const override { return inner_->ReadPauseMs(); }

  Line* inner() { return inner_; }

 protected:
  Line& below() { return *inner_; }

 private:
  std::unique_ptr<Line> owned_;
  Line* inner_;
};
