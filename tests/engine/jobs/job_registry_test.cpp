/*
 * Checks JobRegistry's single-slot life cycle on one thread. start_job hands out a UUID v4 string
 * and refuses any second start while a job holds the slot. request_cancel only flags the job whose
 * id is current. finish_job alone frees the slot and records the outcome as the state. Finish
 * calls that pass an id other than the running job's must leave the running job untouched.
 */
#include "jobs/job_registry.hpp"

#include <gtest/gtest.h>

#include "engine/crypto/uuid_text_check.hpp"

namespace bw {
namespace {

TEST(JobRegistry, StartsEmptyAndHandsOutAUuidForTheJob) {
  JobRegistry jobs;
  EXPECT_EQ(jobs.current_job_id(), std::nullopt);
  EXPECT_FALSE(jobs.is_cancel_requested());

  const auto id = jobs.start_job(JobKind::clean);
  ASSERT_TRUE(id);
  EXPECT_TRUE(testing::is_uuid_v4_text(*id)) << *id;
  EXPECT_EQ(jobs.current_job_id(), *id);
  EXPECT_EQ(jobs.kind(), JobKind::clean);
  EXPECT_EQ(jobs.state(), JobState::running);
}

TEST(JobRegistry, RefusesASecondJobUntilTheFirstFinishes) {
  JobRegistry jobs;
  const std::string scan = jobs.start_job(JobKind::scan).value();

  const auto refused = jobs.start_job(JobKind::clean);
  ASSERT_FALSE(refused);
  // The refusal is an error with a fixed message rather than an id, and the running scan keeps
  // both its id and its kind.
  EXPECT_EQ(refused.error().message(), "another job is already running");
  EXPECT_EQ(jobs.current_job_id(), scan);
  EXPECT_EQ(jobs.kind(), JobKind::scan);

  // Cancelling does not free the slot; only finishing does.
  ASSERT_TRUE(jobs.request_cancel(scan));
  EXPECT_FALSE(jobs.start_job(JobKind::clean));

  jobs.finish_job(scan, JobOutcome::completed);
  EXPECT_EQ(jobs.state(), JobState::completed);
  EXPECT_EQ(jobs.current_job_id(), std::nullopt);
  // A start after finishing gets a fresh id and does not inherit the cancel flag set on the
  // previous job.
  const auto next = jobs.start_job(JobKind::clean);
  ASSERT_TRUE(next);
  EXPECT_NE(*next, scan);
  EXPECT_FALSE(jobs.is_cancel_requested());
}

TEST(JobRegistry, AStaleFinishLeavesTheRunningJobAlone) {
  JobRegistry jobs;
  const std::string first = jobs.start_job(JobKind::scan).value();
  jobs.finish_job(first, JobOutcome::failed);
  EXPECT_EQ(jobs.state(), JobState::failed);

  const std::string second = jobs.start_job(JobKind::clean).value();
  ASSERT_TRUE(jobs.request_cancel(second));
  // These three finish calls pass ids other than the running one: the already finished first
  // job's, an empty string, and a suffixed copy. None of them may end the second job or clear its
  // cancel request.
  jobs.finish_job(first, JobOutcome::completed);  // the earlier job's id
  jobs.finish_job("", JobOutcome::completed);
  jobs.finish_job(second + "x", JobOutcome::completed);
  EXPECT_EQ(jobs.current_job_id(), second);
  EXPECT_EQ(jobs.state(), JobState::cancel_requested);
  EXPECT_TRUE(jobs.is_cancel_requested());
  EXPECT_FALSE(jobs.start_job(JobKind::scan));
}

TEST(JobRegistry, CancelNeedsTheCurrentJobsIdAndMayBeRepeated) {
  JobRegistry jobs;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // With no job running, any id is unknown, and asking twice gives the same job_not_found error.
    const auto none = jobs.request_cancel("nope");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "job not found: nope");
  }

  const std::string id = jobs.start_job(JobKind::scan).value();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto wrong = jobs.request_cancel("wrong-id");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), EngineError::job_not_found("wrong-id"));
    EXPECT_FALSE(jobs.is_cancel_requested());
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Repeating a cancel on the current job succeeds again and leaves the state at
    // cancel_requested instead of failing as a duplicate.
    EXPECT_TRUE(jobs.request_cancel(id));
    EXPECT_TRUE(jobs.is_cancel_requested());
    EXPECT_EQ(jobs.state(), JobState::cancel_requested);
  }

  jobs.finish_job(id, JobOutcome::completed);
  EXPECT_FALSE(jobs.is_cancel_requested());
  // Once the job has finished, its id no longer names the current job, so a cancel for it is
  // reported as not found.
  EXPECT_EQ(jobs.request_cancel(id).error().message(), "job not found: " + id);
}

}  // namespace
}  // namespace bw
