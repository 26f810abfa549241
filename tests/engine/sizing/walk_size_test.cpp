/*
 * Checks walk_size on real trees: which entries it counts, how it picks the newest time, what it
 * returns for roots it will not measure, its time limit, and the size cache. The cache is keyed on
 * the root folder's own time and holds milliseconds. cached_dir_size shows whether a walk stored
 * its result. A test that changes a tree without moving the root's time must clear the cache to
 * see the change.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "policy/protected_paths.hpp"
#include "process/child_process.hpp"
#include "sizing/size_cache.hpp"
#include "sizing/sizing.hpp"
#include "testing/fixture_files.hpp"
#include "testing/sizing_state.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using testing::allocated_bytes;
using testing::TempDir;
using testing::write_file;
using testing::write_sparse_file;

class WalkSize : public testing::FreshSizingState {};

TEST_F(WalkSize, CountsAllocatedBytesOfVisibleRegularFilesOnly) {
  TempDir dir;
  const auto root = dir / "root";
  write_file(root / "a.bin", std::string(5000, 'a'));
  write_file(root / "empty");
  // The sparse file counts as its 100-byte length in the total below.
  write_sparse_file(root / "sub/sparse", 100);
  const std::uint64_t expected = allocated_bytes(root / "a.bin");

  // None of these count.
  write_file(root / ".DS_Store", std::string(9000, 'x'));
  write_file(root / "sub/.cache/blob", std::string(9000, 'x'));
  // The contents of these named folders are skipped wherever they sit below the root, and so is a
  // plain file with one of these names.
  for (const char* skipped : {"node_modules", ".git", "CloudKit", "CloudDocs", "FamilyCircle",
                              "com.apple.Safari", "com.apple.HomeKit"}) {
    write_file(root / "sub" / skipped / "blob", std::string(9000, 'x'));
  }
  write_file(root / "node_modules", std::string(9000, 'x'));  // a file of that name too
  write_file(dir / "outside/big", std::string(20000, 'x'));
  // Neither link is followed, so the 20,000 bytes outside never count.
  std::filesystem::create_directory_symlink(dir / "outside", root / "dir-link");
  std::filesystem::create_symlink(dir / "outside/big", root / "file-link");

  const PathSize size = walk_size(root, 30s);
  EXPECT_EQ(size.bytes, expected + 100);
  // The three files are a.bin, empty and sparse; the empty file counts as a file though it adds no
  // bytes.
  EXPECT_EQ(size.file_count, 3u);
  EXPECT_FALSE(size.permission_denied);
  EXPECT_FALSE(size.timed_out);
  EXPECT_FALSE(scan_partial_flag);
}

TEST_F(WalkSize, NewestTimeIncludesFoldersAndTheRoot) {
  TempDir dir;
  const auto root = dir / "root";
  write_file(root / "old/file");
  testing::set_mtime(root / "old/file", 1'000'000'000);
  testing::set_mtime(root / "old", 1'100'000'000);
  // The root's own time is later than the folder and the file inside it, so it is the newest, with
  // its nanoseconds kept.
  testing::set_mtime(root, 1'200'000'000, 7);
  EXPECT_EQ(walk_size(root, 30s).newest_mtime, (FileTime{1'200'000'000, 7}));

  testing::set_mtime(root / "old", 1'300'000'000);
  // Moving old's time leaves the root's time, which is the cache key, unchanged. Without clearing,
  // the stale 1,200,000,000 would come back.
  clear_size_cache();
  EXPECT_EQ(walk_size(root, 30s).newest_mtime, (FileTime{1'300'000'000, 0}));
}

TEST_F(WalkSize, ZeroForMissingProtectedAndLinkedRoots) {
  TempDir dir;
  write_file(dir / "real/f", "data");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  write_file(dir / "repo/.git/objects/x", "data");
  const auto single = dir / "single.txt";
  write_file(single, std::string(3000, 's'));

  // A missing path, a protected folder and a system folder each give a default PathSize rather
  // than an error.
  EXPECT_EQ(walk_size(dir / "absent", 30s), PathSize{});
  EXPECT_EQ(walk_size(dir / "repo/.git", 30s), PathSize{});
  EXPECT_EQ(walk_size("/usr", 30s), PathSize{});
  const PathSize via_link = walk_size(dir / "link", 30s);
  EXPECT_EQ(via_link.bytes, 0u);
  EXPECT_EQ(via_link.file_count, 0u);

  const PathSize file = walk_size(single, 30s);
  EXPECT_EQ(file.bytes, allocated_bytes(single));
  EXPECT_EQ(file.file_count, 1u);
  EXPECT_TRUE(file.newest_mtime.has_value());
  // A single file is measured but not stored, because the cache holds folders.
  EXPECT_FALSE(cached_dir_size(single).has_value());
}

// Near the root and deep below it, where entries are judged from their folder's answer.
TEST_F(WalkSize, ProtectedEntriesBelowTheRootAreNotCounted) {
  TempDir dir;
  const std::filesystem::path deep = dir / "tree/1/2/3/4/5/6/7/8/9/10/11/12";
  write_file(dir / "tree/keep.bin", std::string(4096, 'k'));
  write_file(dir / "tree/state.vscdb", std::string(4096, 's'));
  write_file(deep / "keep.bin", std::string(4096, 'k'));
  write_file(deep / "state.vscdb", std::string(4096, 's'));
  write_file(deep / "state.vscdb.bak/inside", std::string(4096, 'i'));
  const PathSize size = walk_size(dir / "tree", 30s);
  // The two exact state.vscdb names are left out at both depths. state.vscdb.bak is a different
  // name, so the file inside it counts, making three files.
  EXPECT_EQ(size.file_count, 3u);
  EXPECT_EQ(size.bytes, allocated_bytes(dir / "tree/keep.bin") +
                            allocated_bytes(deep / "keep.bin") +
                            allocated_bytes(deep / "state.vscdb.bak/inside"));
}

TEST_F(WalkSize, StopsAtTheLimitUncachedAndMarksTheThread) {
  TempDir dir;
  write_file(dir / "tree/a");
  // A zero limit is already spent, so the walk stops at once, sets timed_out and the thread flag,
  // and stores nothing.
  const PathSize size = walk_size(dir / "tree", 0ns);
  EXPECT_TRUE(size.timed_out);
  EXPECT_TRUE(scan_partial_flag);
  EXPECT_FALSE(cached_dir_size(dir / "tree").has_value());
}

TEST_F(WalkSize, RepeatedWalkUsesTheCacheUntilTheFolderTimeChangesOrTheCacheIsCleared) {
  TempDir dir;
  const auto root = dir / "tree";
  write_file(root / "a", std::string(4096, 'a'));
  testing::set_mtime(root, 1'500'000'000);
  const PathSize first = walk_size(root, 30s);
  ASSERT_TRUE(cached_dir_size(root.native() + "/").has_value());  // keys compare by components
  // The cache keeps times in milliseconds.
  const auto same_figures = [](const PathSize& a, const PathSize& b) {
    return a.bytes == b.bytes && a.file_count == b.file_count &&
           system_time_to_ms(*a.newest_mtime) == system_time_to_ms(*b.newest_mtime);
  };

  // A change deep down that leaves the folder's own time alone is not seen...
  write_file(root / "sub/b", std::string(8192, 'b'));
  // Writing sub/b created sub and so moved the root's time. Setting it back keeps the cache key
  // the same, so the stale figures come back.
  testing::set_mtime(root, 1'500'000'000);
  EXPECT_TRUE(same_figures(walk_size(root, 30s), first));
  // ...until the folder's own time moves,
  testing::set_mtime(root, 1'500'000'001);
  const PathSize second = walk_size(root, 30s);
  // The two files are a and sub/b.
  EXPECT_EQ(second.file_count, 2u);
  // or the cache is cleared.
  write_file(root / "sub/c", "c");
  testing::set_mtime(root, 1'500'000'001);
  // sub already exists, so adding c changes only sub's time. The root's time stays, and the cache
  // answers with second's figures.
  EXPECT_TRUE(same_figures(walk_size(root, 30s), second));
  clear_size_cache();
  // The three files are a, sub/b and sub/c.
  EXPECT_EQ(walk_size(root, 30s).file_count, 3u);
}

TEST_F(WalkSize, UnreadableSubfolderMarksThePermissionFlagAndIsNotCached) {
  TempDir dir;
  // The other user must be able to reach the tree.
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                      std::filesystem::perms::others_exec);
  const auto root = dir / "tree";
  write_file(root / "readable.bin", std::string(4096, 'r'));
  write_file(root / "locked/inside.bin", std::string(4096, 'l'));
  // With no permissions on locked, the walk can list root but not locked, so only readable.bin
  // counts.
  std::filesystem::permissions(root / "locked", std::filesystem::perms::none);
  const std::uint64_t readable = allocated_bytes(root / "readable.bin");

  std::string line;
  if (geteuid() == 0) {
    // Root reads everything: walk as an unprivileged user in a child process.
    const auto child = run_process({WALK_AS_USER_PATH, {"65534", "65534", root.native()}});
    ASSERT_TRUE(child.has_value());
    // The helper exits with 3 when it cannot drop its groups, group or user.
    if (child->status.code == 3) GTEST_SKIP() << "cannot drop to an unprivileged user here";
    ASSERT_TRUE(child->status.success()) << "exit " << child->status.code.value_or(-1);
    line = child->stdout_text;
  } else {
    const PathSize first = walk_size(root, 30s);
    const bool cached = cached_dir_size(root).has_value();
    const PathSize second = walk_size(root, 30s);
    ASSERT_EQ(first, second);
    line = std::to_string(first.bytes) + " " + std::to_string(first.file_count) + " " +
           (first.permission_denied ? "1" : "0") + " " + (cached ? "1" : "0") + "\n";
  }
  // The expected line holds the readable file's bytes, one file, the permission flag set, and no
  // cached entry.
  EXPECT_EQ(line, std::to_string(readable) + " 1 1 0\n");
}

}  // namespace
}  // namespace bw
