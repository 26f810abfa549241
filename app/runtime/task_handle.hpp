#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "error/named_lock.hpp"
#include "runtime/task_failure.hpp"

namespace bw {

// The slot a task or blocking job fills exactly once with its result.
template <typename T>
class TaskSlot {
 public:
  void fill(TaskResult<T> result) {
    {
      auto lock = lock_named(mutex_, kLockName);
      if (result_) return;
      result_.emplace(std::move(result));
    }
    ready_.notify_all();
  }

  // Waits until the result is there, `deadline` passes or `stop` is requested; the result is
  // moved out (a second taker finds nothing).
  std::optional<TaskResult<T>> take(std::optional<std::chrono::steady_clock::time_point> deadline,
                                    std::stop_token stop) {
    auto lock = lock_named(mutex_, kLockName);
    const auto done = [&] { return result_.has_value(); };
    if (deadline) {
      ready_.wait_until(lock, stop, *deadline, done);
    } else {
      ready_.wait(lock, stop, done);
    }
    if (!result_) return std::nullopt;
    auto result = std::move(*result_);
    result_.reset();
    taken_ = true;
    return result;
  }

  bool ready() const {
    auto lock = lock_named(mutex_, kLockName);
    return result_.has_value() || taken_;
  }

 private:
  static constexpr std::string_view kLockName = "task result lock";

  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::optional<TaskResult<T>> result_;
  bool taken_ = false;
};

// The waiting end of a task or blocking job. Dropping it detaches the work, which runs on to
// its end; its result is then discarded.
template <typename T>
class TaskHandle {
 public:
  explicit TaskHandle(std::shared_ptr<TaskSlot<T>> slot) : slot_(std::move(slot)) {}

  // Waits for the result; a job that threw gives its failure.
  TaskResult<T> wait() { return *slot_->take(std::nullopt, {}); }

  // Waits until `deadline` or until `stop` is requested; nullopt when the job is still running
  // then.
  std::optional<TaskResult<T>> wait_until(std::chrono::steady_clock::time_point deadline,
                                          std::stop_token stop = {}) {
    return slot_->take(deadline, std::move(stop));
  }
  template <typename Rep, typename Period>
  std::optional<TaskResult<T>> wait_for(std::chrono::duration<Rep, Period> limit) {
    return wait_until(std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit));
  }

  // Waits until the result is there or `stop` is requested (nullopt then).
  std::optional<TaskResult<T>> wait(std::stop_token stop) {
    return slot_->take(std::nullopt, std::move(stop));
  }

  bool ready() const { return slot_->ready(); }

 private:
  std::shared_ptr<TaskSlot<T>> slot_;
};

}  // namespace bw
