#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/task_handle.hpp"
#include "runtime/thread_pool.hpp"

namespace bw {

// The application's async run time: task workers for commands and jobs, and a blocking pool
// for file-system and system work. Both grow when every thread is busy, so a job that blocks
// (a category scan past its budget, a stuck system call) never starves the others. A task or
// job that throws ends with a `TaskFailure`, never with a dead process.
//
// Shutdown (the destructor) never waits long for an abandoned job: such a job runs on to its
// end on its own thread. At process exit call `exit_process`, which skips the destructors of
// static objects that such a job may still be using.
class Runtime {
 public:
  struct Options {
    std::size_t task_workers = 4;
    std::chrono::milliseconds blocking_keep_alive{10'000};
  };

  Runtime();
  explicit Runtime(Options options);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `work` as a task on the task workers.
  template <typename F>
  auto spawn(F&& work) {
    return submit(tasks_, std::forward<F>(work));
  }

  // Runs `work` as a job on the blocking pool.
  template <typename F>
  auto spawn_blocking(F&& work) {
    return submit(blocking_, std::forward<F>(work));
  }

  std::size_t blocking_thread_count() const { return blocking_.thread_count(); }

 private:
  template <typename F>
  static auto submit(ElasticPool& pool, F&& work) {
    using Work = std::decay_t<F>;
    using Result = std::invoke_result_t<Work&>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    auto slot = std::make_shared<TaskSlot<Value>>();
    auto job = [slot, work = Work(std::forward<F>(work))]() mutable noexcept {
      try {
        if constexpr (std::is_void_v<Result>) {
          work();
          slot->fill(Value{});
        } else {
          slot->fill(work());
        }
      } catch (...) {
        slot->fill(std::unexpected(describe_current_exception()));
      }
    };
    if (!pool.submit(std::move(job))) {
      slot->fill(std::unexpected(TaskFailure{"task failed: the run time is shutting down"}));
    }
    return TaskHandle<Value>(std::move(slot));
  }

  ElasticPool tasks_;
  ElasticPool blocking_;
};

// Flushes the standard streams and ends the process with `code` at once, without running the
// destructors of static objects that an abandoned job may still use.
[[noreturn]] void exit_process(int code);

}  // namespace bw
