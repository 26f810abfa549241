// The application's own files when other processes use them at the same time, and when
// something other than a plain file sits under their names.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "impact/history_file.hpp"
#include "impact/stats_file.hpp"
#include "settings/settings.hpp"
#include "settings/settings_reader.hpp"
#include "support/home.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

constexpr int kProcesses = 3;
constexpr int kCleansEach = 40;

// One clean of `bytes` as the clean task and Empty Trash record it.
bool record_one_clean(const std::string& id, std::uint64_t bytes) {
  return record_finished_clean({id}, bytes, bytes, {}, {{"logs", "Logs", bytes}}).has_value();
}

// Several processes record cleans on one home at once; every entry and every byte is there.
TEST(SharedFiles, ProcessesRecordingAtOnceLoseNothing) {
  testing::TempHome home;
  fs::create_directories(app_support_dir());
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char byte = 0;
      (void)::read(gate[0], &byte, 1);  // all start together when the gate closes
      bool ok = true;
      for (int n = 0; n < kCleansEach; ++n) {
        ok = record_one_clean(std::to_string(p) + ":" + std::to_string(n),
                              static_cast<std::uint64_t>(1000 * (p + 1) + n)) &&
             ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::set<std::string> ids;
  for (const HistoryEntry& entry : load_history()) ids.insert(entry.item_ids.at(0));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kProcesses * kCleansEach));
  std::uint64_t expected_bytes = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int n = 0; n < kCleansEach; ++n)
      expected_bytes += static_cast<std::uint64_t>(1000 * (p + 1) + n);
  }
  const StatsFile stats = load_stats();
  EXPECT_EQ(stats.lifetime_cleans, static_cast<std::uint64_t>(kProcesses * kCleansEach));
  EXPECT_EQ(stats.lifetime_freed_bytes, expected_bytes);
  ASSERT_EQ(stats.by_category.size(), 1u);
  EXPECT_EQ(stats.by_category[0].freed_bytes, expected_bytes);
}

// Runs `read` and gives it a few seconds; a read stuck on a FIFO is let go by opening the FIFO's
// other end, and counts as a failure.
bool answers_within_seconds(const fs::path& fifo, const std::function<void()>& read) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  done.wait();
  return false;
}

// A FIFO under a file's name is an unreadable file: the answer comes at once, as the rule for
// that file says.
TEST(SharedFiles, AFifoInPlaceOfAFileIsUnreadableNotAHang) {
  testing::TempHome home;
  fs::create_directories(app_support_dir());
  const fs::path settings = settings_path();
  const fs::path history = history_path();
  const fs::path stats = stats_path();
  for (const fs::path& path : {settings, history, stats})
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

  // Settings: the defaults, and the file is left alone.
  Settings loaded;
  EXPECT_TRUE(answers_within_seconds(settings, [&] { loaded = load_settings(); }));
  EXPECT_EQ(loaded, default_settings());
  EXPECT_TRUE(fs::is_fifo(settings));

  // History: empty when read, and an append starts it afresh as a plain file.
  std::size_t entries = 99;
  EXPECT_TRUE(answers_within_seconds(history, [&] { entries = load_history().size(); }));
  EXPECT_EQ(entries, 0u);
  EXPECT_TRUE(fs::is_fifo(history));
  EXPECT_TRUE(
      answers_within_seconds(history, [&] { (void)append_history_entry({"a"}, 1, 1, {}, {}); }));
  EXPECT_EQ(load_history().size(), 1u);

  // Statistics: rebuilt from the history, as for a damaged file.
  StatsFile counted;
  EXPECT_TRUE(answers_within_seconds(stats, [&] { counted = load_stats(); }));
  EXPECT_EQ(counted.lifetime_cleans, 1u);
  EXPECT_TRUE(fs::is_regular_file(stats));
}

}  // namespace
}  // namespace bw
