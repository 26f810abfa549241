#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.hpp"
#include "platform/shell_bridge.hpp"

namespace bw::testing {

// One answer of a call: `ok` holds the reply's JSON text, or `error` the message.
struct Answer {
  std::optional<std::string> ok;
  std::optional<std::string> error;
  int count = 0;
};

// A reply channel that remembers its answers and lets the test wait for the first one.
class RecordingReply : public ReplySink {
 public:
  void resolve(std::string json_value) override { record(std::move(json_value), std::nullopt); }
  void reject(std::string message) override { record(std::nullopt, std::move(message)); }

  Answer wait() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return answer_.count > 0; });
    return answer_;
  }
  Answer now() {
    std::lock_guard lock(mutex_);
    return answer_;
  }

 private:
  void record(std::optional<std::string> ok, std::optional<std::string> error) {
    {
      std::lock_guard lock(mutex_);
      if (answer_.count++ == 0) {
        answer_.ok = std::move(ok);
        answer_.error = std::move(error);
      }
    }
    answered_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable answered_;
  Answer answer_;
};

class RecordingEmitter : public EventEmitter {
 public:
  using Events = std::vector<std::pair<std::string, std::string>>;

  void emit(std::string_view name, std::string payload) noexcept override {
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(name), std::move(payload));
    }
    sent_.notify_all();
  }
  Events events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Forgets the events sent so far, so the next wait sees only those that follow.
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Waits until the events sent so far satisfy `done`; false when a minute passes first, so a
  // run that never gets there fails its test instead of hanging it.
  template <typename Predicate>
  bool wait_until(Predicate done) {
    std::unique_lock lock(mutex_);
    return sent_.wait_for(lock, std::chrono::minutes(1), [&] { return done(events_); });
  }
  // Waits for the first event named `name`.
  bool wait_for(std::string_view name) {
    return wait_until([&](const Events& events) {
      for (const auto& event : events) {
        if (event.first == name) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable sent_;
  Events events_;
};

// A command context on a fresh state, with a call helper that waits for the answer.
struct CommandFixture {
  CommandFixture() : CommandFixture(std::make_shared<AppState>(Settings{})) {}
  explicit CommandFixture(std::shared_ptr<AppState> state)
      : emitter(std::make_shared<RecordingEmitter>()),
        context{std::move(state), emitter, std::make_shared<Runtime>()} {}

  // nullopt when the name is not a command (nothing was answered).
  std::optional<Answer> call(std::string name, InvokePayload payload) {
    auto reply = std::make_shared<RecordingReply>();
    if (!handle_invoke(context, InvokeCall{std::move(name), std::move(payload), reply})) {
      if (reply->now().count != 0)
        return Answer{std::nullopt, std::nullopt, -1};  // answered though not found
      return std::nullopt;
    }
    Answer answer = reply->wait();
    return answer;
  }
  std::optional<Answer> call(std::string name, std::string json = "{}") {
    return call(std::move(name), InvokePayload(JsonPayload{std::move(json)}));
  }

  std::shared_ptr<RecordingEmitter> emitter;
  CommandContext context;
};

}  // namespace bw::testing
