/*
 * Runs jobs on detached threads that share one state block under one mutex. submit queues a job
 * and either wakes an idle thread or starts a new one. Each thread takes jobs from the front of
 * the queue. Because threads hold Shared through a shared_ptr, a job that outlives the pool still
 * has its state.
 */
#include "runtime/thread_pool.hpp"

#include <thread>
#include <utility>

#include "error/named_lock.hpp"

namespace bw {
namespace {
constexpr std::string_view kPoolLock = "run time pool lock";
}

ElasticPool::ElasticPool(std::size_t core_threads, std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>()) {
  shared_->core_threads = core_threads;
  shared_->keep_alive = keep_alive;
}

ElasticPool::~ElasticPool() {
  auto lock = lock_named(shared_->mutex, kPoolLock);
  shared_->stopping = true;
  shared_->queue.clear();
  shared_->work_ready.notify_all();
  // Waits at most kShutdownGrace; jobs cleared from the queue above are never run.
  shared_->thread_left.wait_for(lock, kShutdownGrace, [&] { return shared_->threads == 0; });
}

bool ElasticPool::submit(std::move_only_function<void()> job) {
  auto lock = lock_named(shared_->mutex, kPoolLock);
  if (shared_->stopping) return false;
  shared_->queue.push_back(std::move(job));
  // A thread is started only when there are fewer idle threads than queued jobs. For example, 2
  // idle threads and 3 queued jobs start one more thread.
  if (shared_->idle >= shared_->queue.size()) {
    shared_->work_ready.notify_one();
  } else {
    start_thread();
  }
  return true;
}

std::size_t ElasticPool::thread_count() const {
  auto lock = lock_named(shared_->mutex, kPoolLock);
  return shared_->threads;
}

void ElasticPool::start_thread() {
  ++shared_->threads;
  try {
    std::thread([shared = shared_] { worker_loop(shared); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the job waits for one of the running threads.
    --shared_->threads;
    // The job waits for a running thread, so the process cannot go on only when no thread is left
    // at all.
    if (shared_->threads == 0) fatal_error("the run time could not start a thread");
  }
}

void ElasticPool::worker_loop(const std::shared_ptr<Shared>& shared) {
  auto lock = lock_named(shared->mutex, kPoolLock);
  while (true) {
    if (shared->queue.empty()) {
      if (shared->stopping) break;
      ++shared->idle;
      // Whether a thread is core is decided each time it goes idle, from the current count; only
      // non-core threads time out and leave.
      const bool core = shared->threads <= shared->core_threads;
      bool woke = true;
      if (core) {
        shared->work_ready.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
      } else {
        woke = shared->work_ready.wait_for(
            lock, shared->keep_alive, [&] { return shared->stopping || !shared->queue.empty(); });
      }
      --shared->idle;
      if (!woke) break;
      continue;
    }
    auto job = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // the job's captures die outside the lock
    lock.lock();
  }
  --shared->threads;
  shared->thread_left.notify_all();
}

}  // namespace bw
