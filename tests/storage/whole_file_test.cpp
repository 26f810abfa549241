/*
 * Tests write_whole_file and read_whole_file, which replace a file's whole content and read it
 * back. Their results convert to false on failure and carry the system error. It also tests the
 * registry of one mutex per file that lock_file holds. The write tests check that finished and
 * failed writes leave nothing but the target beside it.
 */
#include "storage/whole_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "storage/file_lock.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// Counts a folder's direct entries, to show that no temporary file stays next to the target.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WholeFile, WriteCreatesTheFolderAndReplacesTheOldContentWhole) {
  testing::TempDir dir;
  const fs::path file = dir / "a/b/data.json";
  ASSERT_TRUE(write_whole_file(file, "first, and longer"));
  // The shorter second write must leave no tail of the first, so the file is replaced rather than
  // overwritten in place.
  ASSERT_TRUE(write_whole_file(file, "second"));
  EXPECT_EQ(read_whole_file(file).value(), "second");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(entries_in(dir / "a/b"), 1u);
}

TEST(WholeFile, NewFilesGetTheUsualPermissionsLessTheUmask) {
  testing::TempDir dir;
  // umask is process-wide, so it is restored right after the write, before any assertion can
  // return early.
  const mode_t old_mask = ::umask(022);
  const auto written = write_whole_file(dir / "f", "x");
  ::umask(old_mask);
  ASSERT_TRUE(written);
  // 0666 less 022 is 0644: owner read and write, group and others read only.
  EXPECT_EQ(fs::status(dir / "f").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read |
                                                     fs::perms::others_read);
}

TEST(WholeFile, AFolderThatCannotBeCreatedIsAnErrorAndWritesNothing) {
  testing::TempDir dir;
  testing::write_file(dir / "blocker", "a file where a folder should be");
  // The parent folders cannot be made because blocker is a file, and blocker must keep its
  // content.
  const auto written = write_whole_file(dir / "blocker/sub/data.json", "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error());
  EXPECT_EQ(read_whole_file(dir / "blocker").value(), "a file where a folder should be");
}

TEST(WholeFile, ATargetThatCannotBeReplacedKeepsItsContentAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  // A non-empty folder at the target cannot be replaced by a file. The folder must stay, and no
  // temporary file may sit beside it.
  fs::create_directories(dir / "target.json/inside");
  const auto written = write_whole_file(dir / "target.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(entries_in(dir.path()), 1u);
  EXPECT_TRUE(fs::is_directory(dir / "target.json/inside"));
}

TEST(WholeFile, ReadingAMissingFileReportsTheSystemError) {
  testing::TempDir dir;
  const auto text = read_whole_file(dir / "missing");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().value(), ENOENT);
  // Reading a folder fails too, rather than giving empty text.
  EXPECT_FALSE(read_whole_file(dir.path()));  // a folder is not a file
}

TEST(WholeFile, ReadsLargeFilesCompletely) {
  testing::TempDir dir;
  std::string big(300'000, 'x');
  // A NUL in the middle checks that neither side treats the content as a C string.
  big[123'456] = '\0';
  ASSERT_TRUE(write_whole_file(dir / "big", big));
  EXPECT_EQ(read_whole_file(dir / "big").value(), big);
}

TEST(FileLock, OneMutexPerFileWhateverTheSpelling) {
  // A "." step and a "z/.." step both key the same mutex as the plain path.
  EXPECT_EQ(&file_mutex("/tmp/x/./y/history.json"), &file_mutex("/tmp/x/y/history.json"));
  EXPECT_EQ(&file_mutex("/tmp/x/z/../y/history.json"), &file_mutex("/tmp/x/y/history.json"));
  EXPECT_NE(&file_mutex("/tmp/x/y/stats.json"), &file_mutex("/tmp/x/y/history.json"));
  // The guard holds the stats mutex until the test ends.
  const auto guard = lock_file("/tmp/x/y/./stats.json", "stats file lock");
  // Tried from another thread: trying a mutex on the thread that holds it is undefined.
  bool taken = true;
  // The other thread must find the mutex held. If it ever took the mutex, it unlocks it at once so
  // the guard's own unlock stays valid.
  std::thread([&] {
    std::mutex& mutex = file_mutex("/tmp/x/y/stats.json");
    taken = mutex.try_lock();
    if (taken) mutex.unlock();
  }).join();
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace bw
