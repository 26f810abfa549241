#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "error/named_lock.hpp"
#include "runtime/runtime.hpp"

namespace bw {

// A set of tasks whose results are taken in the order they finish. `stop_all` asks the tasks
// still running to stop (each sees it through the stop token it was given) and makes `next`
// give nothing more; blocking jobs those tasks started are not interrupted.
template <typename T>
class JoinSet {
 public:
  explicit JoinSet(Runtime& runtime) : runtime_(runtime), shared_(std::make_shared<Shared>()) {}
  ~JoinSet() { stop_all(); }
  JoinSet(const JoinSet&) = delete;
  JoinSet& operator=(const JoinSet&) = delete;

  // `work` is called with a std::stop_token and returns a T.
  template <typename F>
  void spawn(F&& work) {
    {
      auto lock = lock_named(shared_->mutex, kLockName);
      ++shared_->running;
    }
    auto task = [shared = shared_, stop = shared_->stop.get_token(),
                 work = std::decay_t<F>(std::forward<F>(work))]() mutable -> std::monostate {
      std::optional<TaskResult<T>> result;
      try {
        result.emplace(work(stop));
      } catch (...) {
        result.emplace(std::unexpected(describe_current_exception()));
      }
      {
        auto lock = lock_named(shared->mutex, kLockName);
        --shared->running;
        shared->finished.push_back(std::move(*result));
      }
      shared->changed.notify_all();
      return {};
    };
    (void)runtime_.spawn(std::move(task));
  }

  // The next result in finishing order; nullopt once no task is left or after stop_all.
  std::optional<TaskResult<T>> next() {
    auto lock = lock_named(shared_->mutex, kLockName);
    shared_->changed.wait(lock, [&] {
      return shared_->stopped || !shared_->finished.empty() || shared_->running == 0;
    });
    if (shared_->stopped || shared_->finished.empty()) return std::nullopt;
    auto result = std::move(shared_->finished.front());
    shared_->finished.pop_front();
    return result;
  }

  void stop_all() {
    {
      auto lock = lock_named(shared_->mutex, kLockName);
      shared_->stopped = true;
      shared_->finished.clear();
    }
    shared_->stop.request_stop();
    shared_->changed.notify_all();
  }

 private:
  static constexpr std::string_view kLockName = "join set lock";

  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TaskResult<T>> finished;
    std::size_t running = 0;
    bool stopped = false;
    std::stop_source stop;
  };

  Runtime& runtime_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace bw
