#pragma once
// Merges a download's progress to a human pace: however small the pieces a service sends, at
// most one progress event per interval goes on, carrying the bytes of every piece since the
// last one. Started and Finished pass at once, Finished after what was still held.

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "shell/updater/updater.hpp"

namespace bw {

class DownloadPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DownloadPacer(std::function<void(const DownloadEvent&)> forward,
                         Clock::duration interval = std::chrono::milliseconds(100))
      : forward_(std::move(forward)), interval_(interval) {}

  void operator()(const DownloadEvent& event) {
    if (const auto* piece = std::get_if<DownloadProgress>(&event)) {
      held_ += piece->chunk_length;
      const auto now = Clock::now();
      if (now - last_sent_ >= interval_) {
        last_sent_ = now;
        flush();
      }
      return;
    }
    if (std::holds_alternative<DownloadFinished>(event)) flush();
    if (std::holds_alternative<DownloadStarted>(event)) last_sent_ = Clock::now();
    forward_(event);
  }

 private:
  void flush() {
    if (held_ == 0) return;
    forward_(DownloadProgress{std::exchange(held_, 0)});
  }

  std::function<void(const DownloadEvent&)> forward_;
  Clock::duration interval_;
  Clock::time_point last_sent_{};
  std::uint64_t held_ = 0;
};

}  // namespace bw
