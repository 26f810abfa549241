/*
 * Runs history and statistics writes from many threads at once while two reader threads keep
 * loading, with a barrier releasing all of them together. append_concurrently drives both history
 * tests and reports whether any reader saw the history shrink. Afterwards the file on disk is
 * parsed and checked in two ways: every entry must be there with a unique id, or, past the cap,
 * each writer must keep its newest entries. The statistics test checks that counts and
 * per-category bytes add up to every clean recorded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "impact/history_file.hpp"
#include "impact/impact_json.hpp"
#include "impact/stats_file.hpp"
#include "storage/whole_file.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

// Ids take the form "thread:n", for example item_id(3, 17) is "3:17", so the cap test can split
// them at the colon.
std::string item_id(int thread, int n) { return std::to_string(thread) + ":" + std::to_string(n); }

// Writers append while readers keep loading; returns the largest history a reader saw shrink
// from (0 when none ever saw it shrink).
std::size_t append_concurrently(int threads, int per_thread) {
  // The count is the writers plus both readers, so no thread starts until all are waiting and
  // their work overlaps.
  std::barrier start(threads + 2);
  std::atomic<bool> writing = true;
  // This holds the size a reader saw just before a smaller one, and stays 0 while sizes only grow
  // or hold.
  std::atomic<std::size_t> shrank_from = 0;
  std::vector<std::jthread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      start.arrive_and_wait();
      std::size_t seen = 0;
      while (writing) {
        const std::size_t now = load_history().size();
        // A half-written file would read as empty.
        if (now < seen) shrank_from = seen;
        seen = now;
      }
    });
  }
  {
    // The scope makes the jthread destructors join every writer before writing is cleared.
    std::vector<std::jthread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int n = 0; n < per_thread; ++n) {
          // ASSERT_TRUE inside the lambda only returns from the lambda, which ends this writer's
          // loop, but the failure still counts for the test.
          ASSERT_TRUE(append_history_entry({item_id(t, n)}, 1, 1, {}, {}));
        }
      });
    }
  }
  writing = false;
  // Clearing the vector joins both readers after the flag stops them, so no load is still running
  // when the result is returned.
  readers.clear();
  return shrank_from;
}

TEST(HistoryConcurrency, SimultaneousAppendsLoseNoEntry) {
  testing::TempHome home;
  constexpr int kThreads = 8, kPerThread = 20;
  // With 8 × 20 = 160 appends, the test expects all 160 kept and no shrink ever seen.
  EXPECT_EQ(append_concurrently(kThreads, kPerThread), 0u);

  const auto parsed = read_history_json(read_whole_file(history_path()).value());
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->entries.size(), std::size_t{kThreads * kPerThread});
  // Both sets must reach 160, so no append replaced or duplicated another.
  std::set<std::string> ids, items;
  for (const HistoryEntry& entry : parsed->entries) {
    ids.insert(entry.id);
    items.insert(entry.item_ids.at(0));
  }
  EXPECT_EQ(ids.size(), std::size_t{kThreads * kPerThread});
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < kPerThread; ++n) EXPECT_TRUE(items.contains(item_id(t, n)));
  }
}

TEST(HistoryConcurrency, PastTheCapTheNewestOfEveryWriterRemain) {
  testing::TempHome home;
  constexpr int kThreads = 8, kPerThread = 40;
  // 8 × 40 = 320 appends go past the cap, and whether a reader saw a shrink is not checked here.
  append_concurrently(kThreads, kPerThread);

  const auto parsed = read_history_json(read_whole_file(history_path()).value());
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->entries.size(), kHistoryLimit);
  // Each writer's surviving entries are its last ones, newest first.
  std::map<int, std::vector<int>> kept;
  for (const HistoryEntry& entry : parsed->entries) {
    const std::string& id = entry.item_ids.at(0);
    const auto colon = id.find(':');
    // The id is split into writer and number, and numbers are pushed in file order.
    kept[std::stoi(id.substr(0, colon))].push_back(std::stoi(id.substr(colon + 1)));
  }
  for (const auto& [thread, numbers] : kept) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // The i-th surviving entry of a writer must be number 39 - i (39, then 38, and so on with no
      // gap), so trimming dropped only each writer's oldest.
      EXPECT_EQ(numbers[i], kPerThread - 1 - static_cast<int>(i)) << "writer " << thread;
    }
  }
}

TEST(StatsConcurrency, SimultaneousCleansAreAllCountedWhileReadersRead) {
  testing::TempHome home;
  constexpr int kThreads = 8, kPerThread = 25;
  std::barrier start(kThreads + 2);
  std::atomic<bool> writing = true;
  std::vector<std::jthread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      start.arrive_and_wait();
      while (writing) (void)load_stats();
    });
  }
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int n = 0; n < kPerThread; ++n) {
          std::string category = "c";
          // Writers 0, 3 and 6 share c0, writers 1, 4 and 7 share c1, and writers 2 and 5 share
          // c2, so concurrent merges hit the same category slots.
          category += std::to_string(t % 3);
          ASSERT_TRUE(
              record_clean_in_stats(2, UtcTime{1'700'000'000 + n, 0}, {{category, category, 2}}));
        }
      });
    }
  }
  writing = false;
  readers.clear();

  const StatsFile stats = load_stats();
  // 200 cleans of 2 bytes each give 400 bytes freed.
  EXPECT_EQ(stats.lifetime_cleans, std::uint64_t{kThreads * kPerThread});
  EXPECT_EQ(stats.lifetime_freed_bytes, std::uint64_t{2 * kThreads * kPerThread});
  std::uint64_t by_category = 0;
  for (const HistoryCategory& category : stats.by_category) by_category += category.freed_bytes;
  // The category sums must equal the total, with exactly three categories, so no merge was lost or
  // doubled.
  EXPECT_EQ(by_category, stats.lifetime_freed_bytes);
  EXPECT_EQ(stats.by_category.size(), 3u);
}

}  // namespace
}  // namespace bw
