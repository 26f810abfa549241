// The move to the Trash: into HOME/.Trash, never overwriting, never copying across file systems.

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trash.hpp"
#include "storage/whole_file.hpp"
#include "testing/fixture_files.hpp"
#include "testing/private_mounts.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

// A missing or unreadable file reads as "", so a content check fails instead of throwing.
std::string read_text(const fs::path& path) { return read_whole_file(path).value_or(""); }

// Builds multi-byte names, e.g. 125 copies of a 2-byte character give 250 bytes.
std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(TrashNameCandidate, NumbersGoBeforeTheLastExtension) {
  // Attempt 1 keeps the name; later attempts put " N" before the last dot only, and a leading or
  // trailing dot is not an extension. For 251 'v' + ".mov" (255 bytes), " 2" needs 2 more bytes,
  // so the stem drops to 249; " 10" needs 3, so 248. For 125 "é" + ".mov" (254 bytes) one byte
  // must go, but a character cannot be split, so both bytes of the last "é" go.
  struct Case {
    std::string name;
    unsigned attempt;
    std::string expected;
  } cases[] = {
      {"a", 1, "a"},
      {"a", 2, "a 2"},
      {"a", 3, "a 3"},
      {"report.pdf", 2, "report 2.pdf"},
      {"x.tar.gz", 2, "x.tar 2.gz"},
      {".env", 2, ".env 2"},
      {"trailing.", 2, "trailing. 2"},
      // 255 bytes already: the stem gives way, the extension stays.
      {std::string(251, 'v') + ".mov", 2, std::string(249, 'v') + " 2.mov"},
      {std::string(251, 'v') + ".mov", 10, std::string(248, 'v') + " 10.mov"},
      {std::string(255, 'n'), 2, std::string(253, 'n') + " 2"},
      // Never half a character: "é" is two bytes.
      {repeated("\xC3\xA9", 125) + ".mov", 2, repeated("\xC3\xA9", 124) + " 2.mov"},
      // An extension that leaves no room is cut with the rest.
      {"a." + std::string(252, 'e'), 2, "a." + std::string(251, 'e') + " 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trash_name_candidate(c.name, c.attempt), c.expected) << c.name << " " << c.attempt;
  }
}

TEST(MoveToTrash, CreatesThePrivateTrashAndNeverOverwrites) {
  TempHome home;
  EXPECT_EQ(trash_dir(), home.path() / ".Trash");
  // work/a is written again each round because the move removed it; the same name then lands as
  // "a", "a 2", "a 3", attempts 1 to 3.
  for (const char* content : {"first", "second", "third"}) {
    write_file(home / "work/a", content);
    const std::vector<fs::path> paths{home / "work/a"};
    ASSERT_TRUE(move_to_trash(paths).has_value()) << content;
    EXPECT_FALSE(fs::exists(home / "work/a"));
  }
  EXPECT_EQ(read_text(home / ".Trash/a"), "first");
  EXPECT_EQ(read_text(home / ".Trash/a 2"), "second");
  EXPECT_EQ(read_text(home / ".Trash/a 3"), "third");

  struct stat st {};
  ASSERT_EQ(::stat((home / ".Trash").c_str(), &st), 0);
  // 07777 keeps the setuid, setgid and sticky bits too, so any of them would also fail the
  // owner-only 0700 check.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The clash forces attempt 2, giving the same 249-byte stem as in the candidate table.
TEST(MoveToTrash, ALongestNameThatClashesMovesUnderAShortenedName) {
  TempHome home;
  const std::string name = std::string(251, 'v') + ".mov";
  write_file(home / ".Trash" / name, "older");
  write_file(home / "Movies" / name, "newer");
  const std::vector<fs::path> paths{home / "Movies" / name};
  const auto moved = move_to_trash(paths);
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(read_text(home / ".Trash" / name), "older");
  EXPECT_EQ(read_text(home / ".Trash" / (std::string(249, 'v') + " 2.mov")), "newer");
}

TEST(MoveToTrash, MovesFoldersAndLinksAsThemselves) {
  TempHome home;
  write_file(home / "target/kept.txt", "k");
  write_file(home / "work/folder/inner.txt", "i");
  // The link points at a folder that must survive: only the link itself may move.
  fs::create_directory_symlink(home / "target", home / "work/link");
  const std::vector<fs::path> paths{home / "work/folder", home / "work/link"};
  ASSERT_TRUE(move_to_trash(paths).has_value());
  EXPECT_EQ(read_text(home / ".Trash/folder/inner.txt"), "i");
  EXPECT_TRUE(fs::is_symlink(home / ".Trash/link"));
  EXPECT_TRUE(fs::exists(home / "target/kept.txt"));
}

TEST(MoveToTrash, FailuresCarryThePrefixAndLeaveThePathInPlace) {
  TempHome home;
  write_file(home / "work/a", "a");
  const std::vector<fs::path> missing{home / "work/gone"};
  const auto gone = move_to_trash(missing);
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().starts_with("Error during a `trash` operation: ")) << gone.error();
  // The system's error text for the missing path is carried in the message.
  EXPECT_NE(gone.error().find("No such file or directory"), std::string::npos) << gone.error();

  // A Trash that is a link is not followed: nothing moves into the link's target.
  write_file(home / "elsewhere/.keep");
  fs::remove_all(home / ".Trash");
  // The Trash is replaced by a directory link to another folder, which already holds a file.
  fs::create_directory_symlink(home / "elsewhere", home / ".Trash");
  const std::vector<fs::path> paths{home / "work/a"};
  const auto linked = move_to_trash(paths);
  ASSERT_FALSE(linked.has_value());
  EXPECT_TRUE(linked.error().starts_with("Error during a `trash` operation: ")) << linked.error();
  EXPECT_TRUE(fs::exists(home / "work/a"));
  EXPECT_FALSE(fs::exists(home / "elsewhere/a"));
}

// A path on another file system fails instead of being copied. /dev/shm is the one scratch
// place of another file system on this machine; the test skips where it is the same device.
TEST(MoveToTrash, AnotherFileSystemIsRefused) {
  TempHome home;
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of a
  // std::string.
  std::string pattern = "/dev/shm/bw-trash-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const fs::path scratch = pattern;
  write_file(scratch / "far.txt", "far");
  fs::create_directories(home / ".Trash");
  struct stat a {
  }, b{};
  ::stat(scratch.c_str(), &a);
  ::stat((home / ".Trash").c_str(), &b);
  // Equal st_dev means the same file system, where a rename would succeed and the test would prove
  // nothing.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(scratch);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  const std::vector<fs::path> paths{scratch / "far.txt"};
  const auto moved = move_to_trash(paths);
  // Read before cleanup, because the ASSERT below returns early and would otherwise leave the
  // scratch folder behind.
  const bool still_there = fs::exists(scratch / "far.txt");
  fs::remove_all(scratch);
  ASSERT_FALSE(moved.has_value());
  EXPECT_NE(moved.error().find("is on another file system than the Trash folder"),
            std::string::npos)
      << moved.error();
  EXPECT_TRUE(still_there);
  // An empty Trash shows nothing was copied in either.
  EXPECT_TRUE(fs::is_empty(home / ".Trash"));
}

// Nothing moves into a Trash folder that is a mount point: it would land on another volume.
TEST(MoveToTrash, RefusesATrashFolderThatIsAMount) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  TempHome home;
  testing::TempDir elsewhere;
  fs::create_directories(home / ".Trash");
  write_file(home / "Library/Caches/old/f", "x");
  const testing::BindMount mount(elsewhere.path(), home / ".Trash");
  // An empty error() means the bind mount took, so .Trash is now a mount point.
  ASSERT_EQ(mount.error(), "");
  const std::vector<fs::path> paths = {home / "Library/Caches/old"};
  const auto moved = move_to_trash(paths);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), std::string(kTrashErrorPrefix) + "the Trash folder " +
                               (home / ".Trash").string() +
                               " is a mount point; it was left as it is");
  EXPECT_TRUE(fs::exists(home / "Library/Caches/old/f"));
  // Nothing reached the mounted folder, and the source was left in place.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace bw
