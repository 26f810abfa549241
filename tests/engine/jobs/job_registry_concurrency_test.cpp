/*
 * Stresses JobRegistry from several threads. In the first test many threads meet at a barrier and
 * race to start a job, and exactly one may get an id in each round. In the second, a worker spins
 * on the cancel flag until another thread requests a cancel, then finishes the job. Both tests
 * rely on the registry's own locking, with no synchronisation beyond the barrier and the thread
 * joins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "jobs/job_registry.hpp"

namespace bw {
namespace {

TEST(JobRegistryConcurrency, OfManySimultaneousStartsExactlyOneWins) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 50;
  JobRegistry jobs;
  for (int round = 0; round < kRounds; ++round) {
    // A fresh barrier each round makes all 16 threads call start_job at nearly the same moment,
    // and the race is repeated 50 times.
    std::barrier start(kThreads);
    std::atomic<int> winners = 0;
    std::vector<std::string> won(kThreads);
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        if (auto id = jobs.start_job(JobKind::scan)) {
          ++winners;
          won[t] = *id;
        }
      });
    }
    // Clearing the vector destroys the jthreads, which joins them. Only after that can winners and
    // won be read without a race.
    threads.clear();
    ASSERT_EQ(winners.load(), 1) << "round " << round;
    for (const std::string& id : won) {
      if (!id.empty()) {
        EXPECT_EQ(jobs.current_job_id(), id);
        // Finishing the winning job frees the slot so that the next round can start a job again.
        jobs.finish_job(id, JobOutcome::completed);
      }
    }
  }
}

TEST(JobRegistryConcurrency, ARunningJobSeesACancelFromAnotherThread) {
  JobRegistry jobs;
  const std::string id = jobs.start_job(JobKind::clean).value();
  std::jthread worker([&] {
    while (!jobs.is_cancel_requested()) std::this_thread::yield();
    jobs.finish_job(id, JobOutcome::completed);
  });
  std::jthread canceller([&] { ASSERT_TRUE(jobs.request_cancel(id)); });
  canceller.join();
  worker.join();
  EXPECT_EQ(jobs.current_job_id(), std::nullopt);
  EXPECT_EQ(jobs.state(), JobState::completed);
}

}  // namespace
}  // namespace bw
