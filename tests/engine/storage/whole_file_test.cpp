/*
 * Tests the storage layer's whole-file writes and reads. A write goes to a hidden temporary file
 * beside the target, which is then renamed over the target, so a reader sees the old content or
 * the new, never a mix. A failed write keeps the old content and leaves no temporary behind. Reads
 * report the system error, read_data_file refuses files past kDataFileCap, and read_file_start
 * returns a capped prefix with a flag saying whether it is the whole file. Abandoned temporaries
 * are swept, while those a live process holds under flock are kept. file_mutex gives one mutex per
 * file however the path is spelled.
 */
#include "storage/whole_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "storage/file_lock.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// Counts the folder's direct entries without recursing; the tests use it to prove that no
// temporary file is left beside the target.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WholeFile, WriteCreatesTheFolderAndReplacesTheOldContentWhole) {
  testing::TempDir dir;
  // Neither "a" nor "a/b" exists yet, so the first write must create both folders.
  const fs::path file = dir / "a/b/data.json";
  // The longer first text shows that the file is replaced, not overwritten in place: overwriting
  // without truncating would leave "second and longer".
  ASSERT_TRUE(write_whole_file(file, "first, and longer"));
  ASSERT_TRUE(write_whole_file(file, "second"));
  EXPECT_EQ(read_whole_file(file).value(), "second");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(entries_in(dir / "a/b"), 1u);
}

TEST(WholeFile, NewFilesGetTheUsualPermissionsLessTheUmask) {
  testing::TempDir dir;
  // The umask is process-wide, so it is set only around the write and restored before any
  // assertion can return early. The expected rw-r--r-- is 0666 with the 022 bits cleared.
  const mode_t old_mask = ::umask(022);
  const auto written = write_whole_file(dir / "f", "x");
  ::umask(old_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(fs::status(dir / "f").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read |
                                                     fs::perms::others_read);
}

TEST(WholeFile, AFolderThatCannotBeCreatedIsAnErrorAndWritesNothing) {
  testing::TempDir dir;
  // A regular file named "blocker" stands where a parent folder must go, so "blocker/sub" cannot
  // be created.
  testing::write_file(dir / "blocker", "a file where a folder should be");
  const auto written = write_whole_file(dir / "blocker/sub/data.json", "x");
  ASSERT_FALSE(written);
  // The error is a std::error_code, which converts to true when it is nonzero.
  EXPECT_TRUE(written.error());
  EXPECT_EQ(read_whole_file(dir / "blocker").value(), "a file where a folder should be");
}

TEST(WholeFile, ATargetThatCannotBeReplacedKeepsItsContentAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  // A non-empty folder at the target path cannot be replaced by a file, so the write fails. A
  // count of one entry afterwards means only "target.json" is left and no temporary remains.
  fs::create_directories(dir / "target.json/inside");
  const auto written = write_whole_file(dir / "target.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(entries_in(dir.path()), 1u);
  EXPECT_TRUE(fs::is_directory(dir / "target.json/inside"));
}

TEST(WholeFile, ContentsMadeWhileWrittenArriveInOrderOrNotAtAll) {
  testing::TempDir dir;
  ASSERT_TRUE(write_whole_file(dir / "data.json", "old"));
  // The producer sends its content in pieces through the WriteBytes callback and stops at the
  // first nonzero error_code. The pieces join in the order they were sent.
  const auto pieces = [](const WriteBytes& write) {
    for (const char* piece : {"one ", "two ", "three"}) {
      if (const std::error_code fault = write(piece)) return fault;
    }
    return std::error_code();
  };
  ASSERT_TRUE(write_whole_file_by(dir / "data.json", pieces));
  EXPECT_EQ(read_whole_file(dir / "data.json").value(), "one two three");

  // A fault met while making them: the old content stays and no temporary is left.
  const auto faulty = [](const WriteBytes& write) {
    (void)write("half");
    // The producer's own error is what write_whole_file_by returns, and the half-written temporary
    // is dropped.
    return std::make_error_code(std::errc::io_error);
  };
  EXPECT_EQ(write_whole_file_by(dir / "data.json", faulty).error(), std::errc::io_error);
  EXPECT_EQ(read_whole_file(dir / "data.json").value(), "one two three");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WholeFile, ReadingAMissingFileReportsTheSystemError) {
  testing::TempDir dir;
  const auto text = read_whole_file(dir / "missing");
  ASSERT_FALSE(text);
  // The raw errno value is kept in the error_code, so a caller can tell a missing file from other
  // failures.
  EXPECT_EQ(text.error().value(), ENOENT);
  EXPECT_FALSE(read_whole_file(dir.path()));  // a folder is not a file
}

TEST(WholeFile, ReadsLargeFilesCompletely) {
  testing::TempDir dir;
  std::string big(300'000, 'x');
  // A NUL byte in the middle checks that the content is handled by its length, not as a C string
  // that would end at the NUL.
  big[123'456] = '\0';
  ASSERT_TRUE(write_whole_file(dir / "big", big));
  EXPECT_EQ(read_whole_file(dir / "big").value(), big);
}

TEST(WholeFile, ADataFilePastItsCapIsRefused) {
  testing::TempDir dir;
  ASSERT_TRUE(write_whole_file(dir / "settings.json", "{}"));
  EXPECT_EQ(read_data_file(dir / "settings.json").value(), "{}");
  // Extending the file to one byte past the cap makes a sparse file without writing data, so the
  // refusal has to come from the file's size.
  fs::resize_file(dir / "settings.json", kDataFileCap + 1);  // sparse
  EXPECT_EQ(read_data_file(dir / "settings.json").error(), std::errc::file_too_large);
  // A missing file reports ENOENT, not the cap error.
  EXPECT_EQ(read_data_file(dir / "missing.json").error().value(), ENOENT);
}

TEST(WholeFile, TheStartOfAFileStopsAtTheCapAndTellsWhetherItIsWhole) {
  testing::TempDir dir;
  const std::string text(200'000, 'y');
  ASSERT_TRUE(write_whole_file(dir / "file", text));
  struct Case {
    std::size_t cap;
    std::size_t length;
    bool whole;
  };
  // A cap below the size gives that many bytes, not whole: 199,999 bytes leave one unread. A cap
  // at or above 200,000 gives all of it, whole. A cap of 0 on a non-empty file gives nothing, not
  // whole.
  for (const Case& c : {Case{0, 0, false}, Case{1, 1, false}, Case{199'999, 199'999, false},
                        Case{200'000, 200'000, true}, Case{1'000'000, 200'000, true}}) {
    const auto start = read_file_start(dir / "file", c.cap);
    ASSERT_TRUE(start) << c.cap;
    EXPECT_EQ(start->bytes, text.substr(0, c.length)) << c.cap;
    EXPECT_EQ(start->whole, c.whole) << c.cap;
  }
  ASSERT_TRUE(write_whole_file(dir / "empty", ""));
  // An empty file read with a cap of 0 is whole, because nothing is left unread.
  EXPECT_TRUE(read_file_start(dir / "empty", 0).value().whole);

  // What is not a regular file is not read: a pipe would block the reader.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A pipe and a folder are both refused with errc::invalid_argument, unlike a missing path, which
  // keeps ENOENT.
  for (const fs::path& other : {dir / "pipe", dir.path()}) {
    const auto start = read_file_start(other, 10);
    ASSERT_FALSE(start) << other;
    EXPECT_EQ(start.error(), std::errc::invalid_argument) << other;
  }
  EXPECT_EQ(read_file_start(dir / "missing", 10).error().value(), ENOENT);
}
TEST(WholeFile, TemporariesNoWriterHoldsAreRemovedAndNothingElse) {
  testing::TempDir dir;
  const fs::path file = dir / "data.json";
  // Temporary names are "." plus the target's file name, ".tmp-" and a 16-digit lowercase hex
  // suffix. Only regular files with that name for this target are removed.
  testing::write_file(dir / ".data.json.tmp-0123456789abcdef", "left by a killed writer");
  testing::write_file(dir / ".other.json.tmp-0123456789abcdef", "another file's");
  testing::write_file(dir / "data.json.tmp-x", "not hidden, not ours");
  testing::write_file(dir / "outside", "keep");
  // A link with a matching name is neither removed nor followed, so the file it points to keeps
  // its content.
  fs::create_symlink(dir / "outside", dir / ".data.json.tmp-link");
  fs::create_directory(dir / ".data.json.tmp-folder");

  // The write itself sweeps this target's abandoned temporaries before it succeeds.
  ASSERT_TRUE(write_whole_file(file, "new"));
  EXPECT_EQ(read_whole_file(file).value(), "new");
  EXPECT_FALSE(fs::exists(dir / ".data.json.tmp-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(dir / ".other.json.tmp-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(dir / "data.json.tmp-x"));
  EXPECT_TRUE(fs::is_symlink(dir / ".data.json.tmp-link"));
  EXPECT_EQ(read_whole_file(dir / "outside").value(), "keep");
  EXPECT_TRUE(fs::is_directory(dir / ".data.json.tmp-folder"));
}

TEST(WholeFile, TheFolderSweepRemovesEveryFilesAbandonedTemporariesOnly) {
  testing::TempDir dir;
  // The sweep accepts any target name but needs the leading dot and exactly 16 lowercase hex
  // digits. The kept names miss by having only four digits, uppercase hex, no leading dot, or a
  // seventeenth character.
  const std::vector<std::string> abandoned = {".settings.json.tmp-0123456789abcdef",
                                              ".history.json.tmp-fedcba9876543210"};
  const std::vector<std::string> kept = {
      "settings.json", ".settings.json.tmp-0123", ".settings.json.tmp-0123456789ABCDEF",
      "history.json.tmp-0123456789abcdef", ".history.json.tmp-0123456789abcdefg"};
  for (const auto& name : abandoned) testing::write_file(dir / name, "left");
  for (const auto& name : kept) testing::write_file(dir / name, "keep");
  testing::write_file(dir / "outside", "keep");
  // A symlink with a well-formed temporary name stays, as in the single-file sweep.
  fs::create_symlink(dir / "outside", dir / ".stats.json.tmp-00000000000000aa");

  remove_abandoned_temporaries_in(dir.path());
  for (const auto& name : abandoned) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_symlink(dir / ".stats.json.tmp-00000000000000aa"));
  // A missing folder is nothing to sweep.
  remove_abandoned_temporaries_in(dir / "missing");
}

TEST(WholeFile, ALiveWritersTemporaryStaysUntilItsWriterIsGone) {
  testing::TempDir dir;
  const fs::path file = dir / "history.json";
  const fs::path temporary = dir / ".history.json.tmp-00000000000000aa";
  // The parent blocks on this pipe until the child has created and locked its temporary, so the
  // write below cannot run before the lock is held.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // A writer in another process, stopped between creating its temporary and renaming it.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // The child holds an exclusive flock on its temporary; the sweep leaves alone temporaries
    // whose lock is taken.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    // The child ends with _exit, so it does not run the gtest state and exit handlers it copied
    // from the parent.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    // The child waits here, still holding the lock, until it is killed.
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);

  EXPECT_TRUE(write_whole_file(file, "while the writer runs"));
  EXPECT_TRUE(fs::exists(temporary));

  ::kill(writer, SIGKILL);
  int status = 0;
  // Reaping the child makes sure it is gone and its descriptors are closed, which releases the
  // flock before the next write sweeps.
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(write_whole_file(file, "after it was killed"));
  EXPECT_FALSE(fs::exists(temporary));
  // Only "history.json" remains, so the temporary of the killed writer was swept.
  EXPECT_EQ(entries_in(dir.path()), 1u);
  EXPECT_EQ(read_whole_file(file).value(), "after it was killed");
}

// The test never creates these paths, so "./" and "z/.." must fold to the same file without
// looking at the disk.
TEST(FileLock, OneMutexPerFileWhateverTheSpelling) {
  EXPECT_EQ(&file_mutex("/tmp/x/./y/history.json"), &file_mutex("/tmp/x/y/history.json"));
  EXPECT_EQ(&file_mutex("/tmp/x/z/../y/history.json"), &file_mutex("/tmp/x/y/history.json"));
  EXPECT_NE(&file_mutex("/tmp/x/y/stats.json"), &file_mutex("/tmp/x/y/history.json"));
  // The guard holds the mutex for "stats.json" until the end of the test, taken here through a
  // "./" spelling of the path.
  const auto guard = lock_file("/tmp/x/y/./stats.json", "stats file lock");
  // Tried from another thread: trying a mutex on the thread that holds it is undefined.
  bool taken = true;
  std::thread([&] {
    std::mutex& mutex = file_mutex("/tmp/x/y/stats.json");
    taken = mutex.try_lock();
    if (taken) mutex.unlock();
  }).join();
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace bw
