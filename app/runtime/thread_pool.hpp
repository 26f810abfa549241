#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace bw {

// A pool of detached threads that grows whenever a job arrives and every thread is busy, so a
// job that blocks for a long time never holds up the others. Threads above `core_threads` leave
// after `keep_alive` without work. Jobs must not throw (the run time wraps them).
class ElasticPool {
 public:
  ElasticPool(std::size_t core_threads, std::chrono::milliseconds keep_alive);
  // Stops taking jobs, lets idle threads leave and waits at most `grace` for busy ones. A job
  // still running after that keeps its thread to its end; the pool's shared state outlives it.
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // False once the pool is shutting down; the job is then dropped unrun.
  bool submit(std::move_only_function<void()> job);

  // Threads alive right now (for tests and diagnostics).
  std::size_t thread_count() const;

  static constexpr std::chrono::milliseconds kShutdownGrace{200};

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable thread_left;
    std::deque<std::move_only_function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t core_threads = 0;
    std::chrono::milliseconds keep_alive{0};
    bool stopping = false;
  };

  static void worker_loop(const std::shared_ptr<Shared>& shared);
  void start_thread();  // with shared_->mutex held

  std::shared_ptr<Shared> shared_;
};

}  // namespace bw
