/*
 * Records events for tests: emit appends each name and payload under one mutex, and events()
 * returns a copy taken under that lock, in the order they arrived.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell_bridge.hpp"

namespace bw::testing {

// Keeps every event sent, in order, from any thread.
class RecordingEmitter : public EventEmitter {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  void emit(std::string_view event_name, std::string json_payload) noexcept override {
    const std::lock_guard lock(mutex_);
    events_.push_back({std::string(event_name), std::move(json_payload)});
  }

  std::vector<Event> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Mutable so that the const events() can still lock it.
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace bw::testing
