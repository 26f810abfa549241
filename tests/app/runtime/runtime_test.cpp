#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bw {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, TasksAndBlockingJobsGiveTheirResults) {
  Runtime runtime;
  auto task = runtime.spawn([] { return 41 + 1; });
  auto job = runtime.spawn_blocking([] { return std::string("measured"); });
  EXPECT_EQ(task.wait(), 42);
  EXPECT_EQ(job.wait(), "measured");
}

TEST(Runtime, AThrowingJobBecomesAFailureText) {
  Runtime runtime;
  struct NotAnException {};
  const std::vector<std::pair<std::function<int()>, std::string>> cases = {
      {[]() -> int { throw std::runtime_error("disk vanished"); }, "task failed: disk vanished"},
      {[]() -> int { throw NotAnException{}; }, "task failed: an unknown exception was thrown"},
  };
  for (const auto& [work, text] : cases) {
    auto result = runtime.spawn_blocking(work).wait();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().description, text);
    // The process and the pool go on.
    EXPECT_EQ(runtime.spawn(work).wait().error().description, text);
  }
  EXPECT_EQ(runtime.spawn([] { return 7; }).wait(), 7);
}

TEST(Runtime, BlockingPoolGrowsSoBlockedJobsDoNotStarveOthers) {
  // Every job waits until all of them have started: this finishes only when the pool gives
  // each its own thread.
  Runtime runtime;
  constexpr int kJobs = 24;
  std::latch all_started(kJobs);
  std::vector<TaskHandle<int>> handles;
  for (int i = 0; i < kJobs; ++i) {
    handles.push_back(runtime.spawn_blocking([&all_started, i] {
      all_started.arrive_and_wait();
      return i;
    }));
  }
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(handles[static_cast<std::size_t>(i)].wait(), i);
  EXPECT_GE(runtime.blocking_thread_count(), static_cast<std::size_t>(kJobs));
}

TEST(Runtime, TasksThatWaitDoNotStarveOtherTasks) {
  Runtime runtime(Runtime::Options{.task_workers = 2});
  constexpr int kTasks = 8;
  std::latch all_started(kTasks);
  std::vector<TaskHandle<std::monostate>> handles;
  for (int i = 0; i < kTasks; ++i) {
    handles.push_back(runtime.spawn([&all_started] { all_started.arrive_and_wait(); }));
  }
  for (auto& handle : handles) EXPECT_TRUE(handle.wait().has_value());
}

TEST(Runtime, AWaitWithADeadlineGivesUpWhileTheJobRunsOn) {
  Runtime runtime;
  std::latch release(1);
  std::atomic<bool> finished = false;
  auto job = runtime.spawn_blocking([&] {
    release.wait();
    finished = true;
    return 5;
  });
  EXPECT_FALSE(job.wait_for(20ms).has_value());
  EXPECT_FALSE(job.wait_until(std::chrono::steady_clock::now()).has_value());
  EXPECT_FALSE(finished);
  release.count_down();
  EXPECT_EQ(job.wait(), 5);
  EXPECT_TRUE(finished);
}

TEST(Runtime, AWaitCanBeStopped) {
  Runtime runtime;
  std::latch release(1);
  auto job = runtime.spawn_blocking([&] {
    release.wait();
    return 1;
  });
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(job.wait(stop.get_token()).has_value());
  release.count_down();
  EXPECT_EQ(job.wait(), 1);
}

TEST(Runtime, ShutdownDoesNotWaitForAnAbandonedJob) {
  auto release = std::make_shared<std::latch>(1);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    Runtime runtime;
    std::latch started(1);
    // Dropped at once: the job is abandoned, as a category past its budget is.
    (void)runtime.spawn_blocking([release, ended, &started] {
      started.count_down();
      release->wait();
      *ended = true;
    });
    started.wait();
  }  // would hang here if shutdown joined the job
  EXPECT_FALSE(*ended);
  release->count_down();
  while (!*ended) std::this_thread::sleep_for(1ms);
}

TEST(Runtime, ADroppedHandleLetsTheJobRunToItsEnd) {
  struct Steps {
    std::latch started{1};
    std::latch release{1};
    std::promise<std::string> last_step;
  };
  auto steps = std::make_shared<Steps>();
  std::future<std::string> reached = steps->last_step.get_future();
  Runtime runtime;
  (void)runtime.spawn_blocking([steps] {
    steps->started.count_down();
    steps->release.wait();
    steps->last_step.set_value("ran to its end");
  });
  // The handle is gone while the job still waits half way.
  steps->started.wait();
  steps->release.count_down();
  // A bound only so that a job that was cut off fails here instead of hanging the suite.
  ASSERT_EQ(reached.wait_for(60s), std::future_status::ready) << "the dropped job never ended";
  EXPECT_EQ(reached.get(), "ran to its end");
}

}  // namespace
}  // namespace bw
