// The application's own files when other processes use them at the same time, and when
// something other than a plain file sits under their names.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "impact/history_file.hpp"
#include "impact/stats_file.hpp"
#include "settings/settings.hpp"
#include "settings/settings_reader.hpp"
#include "storage/file_lock.hpp"
#include "storage/whole_file.hpp"
#include "support/home.hpp"
#include "testing/fixture_files.hpp"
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

std::uint64_t clean_bytes(int process, int n) {
  return static_cast<std::uint64_t>(1000 * (process + 1) + n);
}

// Starts `kProcesses` processes that record their cleans on this home all at once, each as
// `uid` when one is given, and waits for them; true when every process saw every clean stored.
bool record_from_processes(std::optional<uid_t> uid) {
  int gate[2];
  if (::pipe(gate) != 0) return false;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::close(gate[1]);
      if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) {
        ::_exit(3);
      }
      char byte = 0;
      (void)::read(gate[0], &byte, 1);  // all start together when the gate closes
      bool ok = true;
      for (int n = 0; n < kCleansEach; ++n) {
        ok = record_one_clean(std::to_string(p) + ":" + std::to_string(n), clean_bytes(p, n)) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  bool all_stored = true;
  for (const pid_t pid : children) {
    int status = 0;
    all_stored = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                 WEXITSTATUS(status) == 0 && all_stored;
  }
  return all_stored;
}

// Lets `uid` write in the application's folder: the folders above it can be passed through,
// and the folder itself is the user's.
void open_app_folder_to(uid_t uid) {
  for (fs::path folder = app_support_dir(); folder != fs::path(getenv("HOME")).parent_path();
       folder = folder.parent_path()) {
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;
  }
  ASSERT_EQ(::chown(app_support_dir().c_str(), uid, uid), 0);
}

// Several processes record cleans on one home at once; every entry and every byte is there,
// whatever sits under the lock files' names: the cross-process lock is taken on a folder and
// on a file the writers may only read, and no write goes ahead without it.
TEST(SharedFiles, ProcessesRecordingAtOnceLoseNothing) {
  constexpr uid_t kOtherUser = 65534;
  const bool root = ::geteuid() == 0;
  const struct {
    const char* lock_paths;
    std::function<void(const fs::path&)> make;
    std::optional<uid_t> writers;
  } cases[] = {
      {"missing", [](const fs::path&) {}, std::nullopt},
      {"folders", [](const fs::path& lock) { fs::create_directories(lock); }, std::nullopt},
      // Left by a run as root (or, for a suite run as a user, made read-only).
      {"another user's files",
       [](const fs::path& lock) {
         testing::write_file(lock, "");
         fs::permissions(lock,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       root ? std::optional<uid_t>(kOtherUser) : std::nullopt},
  };
  for (const auto& c : cases) {
    testing::TempHome home;
    fs::create_directories(app_support_dir());
    for (const fs::path& data : {history_path(), stats_path()}) c.make(lock_file_path(data));
    if (c.writers) open_app_folder_to(*c.writers);

    EXPECT_TRUE(record_from_processes(c.writers)) << c.lock_paths;

    std::set<std::string> ids;
    for (const HistoryEntry& entry : load_history()) ids.insert(entry.item_ids.at(0));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kProcesses * kCleansEach)) << c.lock_paths;
    std::uint64_t expected_bytes = 0;
    for (int p = 0; p < kProcesses; ++p) {
      for (int n = 0; n < kCleansEach; ++n) expected_bytes += clean_bytes(p, n);
    }
    const StatsFile stats = load_stats();
    EXPECT_EQ(stats.lifetime_cleans, static_cast<std::uint64_t>(kProcesses * kCleansEach))
        << c.lock_paths;
    EXPECT_EQ(stats.lifetime_freed_bytes, expected_bytes) << c.lock_paths;
    ASSERT_EQ(stats.by_category.size(), 1u) << c.lock_paths;
    EXPECT_EQ(stats.by_category[0].freed_bytes, expected_bytes) << c.lock_paths;
  }
}

// Where no descriptor at all can be had on a lock path, nothing is written: the write fails
// with the lock's own error and the file is left as it was; reads still answer.
TEST(SharedFiles, NoWriteWithoutTheLock) {
  const struct {
    const char* lock_path;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a socket", [](const fs::path& lock) { testing::make_socket(lock); }},
      {"a link to nowhere", [](const fs::path& lock) { fs::create_symlink("nowhere", lock); }},
  };
  for (const auto& c : cases) {
    // A short home, so that a socket's name fits.
    const testing::ScopedEnv home("HOME", "/tmp/bw-lock-" + std::to_string(::getpid()));
    testing::remove_temp_tree(getenv("HOME"));
    fs::create_directories(app_support_dir());
    ASSERT_TRUE(append_history_entry({"before"}, 1, 1, {}, {}));
    ASSERT_TRUE(save_stats(load_stats()));
    const std::string history_before = read_whole_file(history_path()).value();
    const std::string stats_before = read_whole_file(stats_path()).value();
    for (const fs::path& data : {history_path(), stats_path()}) {
      fs::remove(lock_file_path(data));
      c.make(lock_file_path(data));
    }

    const auto appended = append_history_entry({"after"}, 2, 2, {}, {});
    ASSERT_FALSE(appended) << c.lock_path;
    EXPECT_TRUE(
        appended.error().message().starts_with("io error: the file lock could not be "
                                               "taken: "))
        << appended.error().message();
    const auto saved = save_stats(StatsFile{});
    ASSERT_FALSE(saved) << c.lock_path;
    EXPECT_TRUE(
        saved.error().message().starts_with("io error: the file lock could not be "
                                            "taken: "))
        << saved.error().message();
    EXPECT_FALSE(record_finished_clean({"after"}, 2, 2, {}, {})) << c.lock_path;

    EXPECT_EQ(read_whole_file(history_path()).value(), history_before) << c.lock_path;
    EXPECT_EQ(read_whole_file(stats_path()).value(), stats_before) << c.lock_path;
    EXPECT_EQ(load_history().size(), 1u) << c.lock_path;
    EXPECT_EQ(load_stats().lifetime_cleans, 1u) << c.lock_path;
    testing::remove_temp_tree(getenv("HOME"));
  }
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
