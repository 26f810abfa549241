#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/engine_error.hpp"

namespace bw {

// What a job does: a scan (full scan, one category, one item) or a clean.
enum class JobKind : std::uint8_t { scan = 0, clean = 1 };

// A finished job's state is 3 plus its `JobOutcome`.
enum class JobState : std::uint8_t {
  running = 1,
  cancel_requested = 2,
  completed = 3,
  failed = 4,
};

enum class JobOutcome : std::uint8_t { completed = 0, failed = 1 };

// The single job slot: at most one scan or clean exists at a time. The id is what the page uses
// to cancel; the running job polls the cancel flag between units of work. Every operation is
// one critical section under "job lock" and takes no other lock.
class JobRegistry {
 public:
  // Claims the slot and returns the new job's id (a random UUID), or `JobRunning` while
  // another job holds it.
  std::expected<std::string, EngineError> start_job(JobKind kind);

  // Frees the slot when `job_id` is the current job; a stale id is ignored.
  void finish_job(std::string_view job_id, JobOutcome outcome);

  // Raises the cancel flag of the current job, or fails with `JobNotFound` carrying `job_id`.
  // It does not wait: the job notices at its next poll and finishes on its own.
  std::expected<void, EngineError> request_cancel(std::string_view job_id);

  bool is_cancel_requested() const;

  // The current job's id; nullopt while the slot is empty.
  std::optional<std::string> current_job_id() const;

  // The kind and state of the last job started (recorded for inspection only).
  JobKind kind() const;
  JobState state() const;

 private:
  std::unique_lock<std::mutex> lock() const;

  mutable std::mutex mutex_;
  std::optional<std::string> job_id_;
  JobKind kind_ = JobKind::scan;
  JobState state_ = JobState::completed;
  bool cancel_requested_ = false;
};

}  // namespace bw
