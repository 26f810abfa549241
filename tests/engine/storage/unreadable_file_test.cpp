/*
 * Checks keep_unreadable_aside, which renames a damaged data file beside itself under a UTC stamp
 * and prunes its own older plain copies. Copies are named after the file plus ".unreadable-" and
 * the stamp, with "-N" added for more copies in the same second. It also checks FileLock, whose
 * lock sits at lock_file_path of the data file; locked_for_others forks a second process to see
 * that lock from outside.
 */
#include "storage/unreadable_file.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "storage/file_lock.hpp"
#include "storage/whole_file.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

constexpr UtcTime kFirst{1'797'408'900, 5};  // 2026-12-16T08:15:00Z

std::set<std::string> names_of(const std::map<std::string, std::string>& kept) {
  std::set<std::string> names;
  for (const auto& [name, content] : kept) names.insert(name);
  return names;
}

TEST(KeepUnreadableAside, NamesSayWhenAndTheFirstAndNewestAreKept) {
  testing::TempDir dir;
  const fs::path data = dir / "history.json";
  // Twelve in one second, then one later: the numbers count as numbers, so the newest stay,
  // beside the first, which held the file before it was ever damaged.
  for (int n = 1; n <= 12; ++n) {
    testing::write_file(data, "copy " + std::to_string(n));
    // Each call moves the file away, so the data must be written again before the next call.
    ASSERT_TRUE(keep_unreadable_aside(data, kFirst));
    EXPECT_FALSE(fs::exists(data));
  }
  testing::write_file(data, "later");
  ASSERT_TRUE(keep_unreadable_aside(data, UtcTime{kFirst.seconds + 61, 0}));

  const auto kept = testing::kept_aside(data);
  // Of the twelve same-second copies, only the unsuffixed first and -12 remain, and the copies
  // between are removed. -12 counts as newest because the suffixes compare as numbers; compared as
  // text, -2 would sort after -12.
  EXPECT_EQ(names_of(kept), (std::set<std::string>{"history.json.unreadable-20261216T081500Z",
                                                   "history.json.unreadable-20261216T081500Z-12",
                                                   "history.json.unreadable-20261216T081601Z"}));
  EXPECT_EQ(kept.at("history.json.unreadable-20261216T081500Z"), "copy 1");
  EXPECT_EQ(kept.at("history.json.unreadable-20261216T081500Z-12"), "copy 12");
  EXPECT_EQ(kept.at("history.json.unreadable-20261216T081601Z"), "later");
}

TEST(KeepUnreadableAside, OnlyItsOwnPlainCopiesAreEverRemoved) {
  testing::TempDir dir;
  const fs::path data = dir / "stats.json";
  testing::write_file(dir / "stats.json.unreadable-20200101T000000Z" / "inside", "a kept folder");
  testing::write_file(dir / "stats.json.unreadable-notes", "not a copy");
  testing::write_file(dir / "settings.json.unreadable-20200101T000000Z", "another file's");
  for (std::int64_t s = 0; s < 4; ++s) {
    testing::write_file(data, "x");
    // The four copies are a second apart, so each gets a fresh stamp and none needs a suffix.
    ASSERT_TRUE(keep_unreadable_aside(data, UtcTime{kFirst.seconds + s, 0}));
  }
  EXPECT_TRUE(fs::exists(dir / "stats.json.unreadable-20200101T000000Z" / "inside"));
  EXPECT_TRUE(fs::exists(dir / "stats.json.unreadable-notes"));
  EXPECT_TRUE(fs::exists(dir / "settings.json.unreadable-20200101T000000Z"));
  // The kept folder is the first copy; the plain copies after it make way for the newest.
  EXPECT_FALSE(fs::exists(dir / "stats.json.unreadable-20261216T081500Z"));
  EXPECT_TRUE(fs::exists(dir / "stats.json.unreadable-20261216T081503Z"));

  fs::remove(data);
  // With nothing to move, the call fails with an error that is_missing_file accepts.
  EXPECT_TRUE(is_missing_file(keep_unreadable_aside(data, kFirst).error()));
}

// True when another process finds the lock path locked.
bool locked_for_others(const fs::path& lock) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer, and LOCK_NB makes flock fail at
    // once instead of waiting.
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
  }
  int status = 0;
  // Returns true only when the fork worked and the child exited normally with 0.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The lock is taken on whatever sits under the lock file's name, and only what cannot be
// opened at all leaves a writer without it, with an error that says so.
TEST(FileLock, TakenWhateverSitsUnderTheLockName) {
  const struct {
    const char* kind;
    std::function<void(const fs::path&)> make;
    const char* error;  // nullptr: the lock is held
  } cases[] = {
      {"missing", [](const fs::path&) {}, nullptr},
      {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }, nullptr},
      {"a read-only file",
       [](const fs::path& lock) {
         testing::write_file(lock);
         fs::permissions(lock, fs::perms::owner_read);
       },
       nullptr},
      {"a FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, nullptr},
      {"a link to a file",
       [](const fs::path& lock) {
         testing::write_file(lock.parent_path() / "elsewhere");
         fs::create_symlink("elsewhere", lock);
       },
       nullptr},
      {"a link to nowhere", [](const fs::path& lock) { fs::create_symlink("nowhere", lock); },
       "the file lock could not be taken: No such file or directory (os error 2)"},
      {"a link to a device", [](const fs::path& lock) { fs::create_symlink("/dev/null", lock); },
       "the file lock could not be taken: No such device (os error 19)"},
      {"a socket", [](const fs::path& lock) { testing::make_socket(lock); },
       "the file lock could not be taken: No such device or address (os error 6)"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path data = dir / "settings.json";
    // make builds the case at the lock's name before lock_file is called.
    c.make(lock_file_path(data));
    const FileLock lock = lock_file(data, "settings file lock");
    const auto held = lock.held_across_processes();
    if (c.error == nullptr) {
      EXPECT_TRUE(held) << c.kind;
      // With the lock held, a write goes through and a forked process finds the lock taken.
      EXPECT_TRUE(write_data_file(lock, data, "{}", false)) << c.kind;
      EXPECT_TRUE(locked_for_others(lock_file_path(data))) << c.kind;
      continue;
    }
    ASSERT_FALSE(held) << c.kind;
    EXPECT_EQ(held.error().message(), c.error) << c.kind;
    const auto written = write_data_file(lock, data, "{}", false);
    ASSERT_FALSE(written) << c.kind;
    // A writer without the lock is refused with the same error the lock reported, and the data
    // file is never created.
    EXPECT_EQ(written.error(), held.error());
    EXPECT_FALSE(fs::exists(data)) << c.kind;
  }
}

}  // namespace
}  // namespace bw
