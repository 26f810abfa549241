/*
 * Keeps the single job slot behind one mutex. start_job claims it with a fresh id, request_cancel
 * marks the running job, and finish_job frees it and records the outcome. The getters read the
 * same fields under the same lock, so no caller sees a half-updated slot.
 */
#include "jobs/job_registry.hpp"

#include "crypto/random.hpp"
#include "error/named_lock.hpp"

namespace bw {

std::unique_lock<std::mutex> JobRegistry::lock() const { return lock_named(mutex_, "job lock"); }

std::expected<std::string, EngineError> JobRegistry::start_job(JobKind kind) {
  // The check and the claim share one critical section: two starters cannot both win.
  const auto guard = lock();
  // The slot is busy while it holds an id and the state is running (1) or cancel_requested (2).
  if (job_id_ && state_ <= JobState::cancel_requested) {
    return std::unexpected(EngineError::job_running());
  }
  job_id_ = uuid_v4();
  kind_ = kind;
  state_ = JobState::running;
  // Cleared so that a new job never inherits a cancel raised against the previous one.
  cancel_requested_ = false;
  return *job_id_;
}

void JobRegistry::finish_job(std::string_view job_id, JobOutcome outcome) {
  const auto guard = lock();
  if (!job_id_ || *job_id_ != job_id) return;
  // The outcome maps onto the finished states: completed (0) gives 3 and failed (1) gives 4.
  state_ = static_cast<JobState>(static_cast<std::uint8_t>(JobState::completed) +
                                 static_cast<std::uint8_t>(outcome));
  job_id_.reset();
  cancel_requested_ = false;
}

std::expected<void, EngineError> JobRegistry::request_cancel(std::string_view job_id) {
  const auto guard = lock();
  if (!job_id_ || *job_id_ != job_id) {
    return std::unexpected(EngineError::job_not_found(std::string(job_id)));
  }
  state_ = JobState::cancel_requested;
  cancel_requested_ = true;
  return {};
}

bool JobRegistry::is_cancel_requested() const {
  const auto guard = lock();
  return cancel_requested_;
}

std::optional<std::string> JobRegistry::current_job_id() const {
  const auto guard = lock();
  return job_id_;
}

JobKind JobRegistry::kind() const {
  const auto guard = lock();
  return kind_;
}

JobState JobRegistry::state() const {
  const auto guard = lock();
  return state_;
}

}  // namespace bw
