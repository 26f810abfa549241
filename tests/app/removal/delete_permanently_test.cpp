// Permanent removal: what goes, what stays, and a tree that is attacked while it is removed.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "removal/anchored_path.hpp"
#include "removal/delete_permanently.hpp"
#include "testing/fixture_files.hpp"
#include "testing/immutable_file.hpp"
#include "testing/ordinary_user.hpp"
#include "testing/private_mounts.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::size_t count_entries(const fs::path& root) {
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    ++count;
  }
  return count;
}

// A folder outside the tree, with content that must survive every removal below.
struct Outside {
  TempDir dir;
  Outside() {
    write_file(dir / "keep/one.txt", "1");
    write_file(dir / "keep/deeper/two.txt", "22");
  }
  fs::path folder() const { return dir / "keep"; }
  bool intact() const {
    return fs::exists(dir / "keep/one.txt") && fs::exists(dir / "keep/deeper/two.txt");
  }
};

TEST(DeletePermanently, RemovesFilesAndTreesButOnlyLinksInside) {
  TempDir dir;
  Outside outside;
  write_file(dir / "file.bin", "x");
  write_file(dir / "tree/a/b/c.txt", "c");
  write_file(dir / "tree/top.txt", "t");
  fs::create_directories(dir / "tree/empty");
  fs::create_directory_symlink(outside.folder(), dir / "tree/a/link-to-folder");
  fs::create_symlink(outside.folder() / "one.txt", dir / "tree/link-to-file");
  write_file(dir / "other/stays.txt", "s");

  ASSERT_TRUE(delete_permanently(dir / "file.bin").has_value());
  ASSERT_TRUE(delete_permanently(dir / "tree/").has_value());

  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "file.bin")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_TRUE(fs::exists(dir / "other/stays.txt"));
  EXPECT_TRUE(outside.intact());
}

TEST(DeletePermanently, RefusalsAndFailuresCarryTheirTexts) {
  TempDir dir;
  Outside outside;
  fs::create_directory_symlink(outside.folder(), dir / "link");
  struct Case {
    fs::path path;
    std::string failure;
  } cases[] = {
      {dir / "link", "refusing to permanently delete symlink"},
      {dir / "link/", "refusing to permanently delete symlink"},
      {dir / "missing", "No such file or directory"},
      {dir / "missing-parent/x", "No such file or directory"},
      {"/", "Invalid argument"},
      {dir / "..", "Invalid argument"},
  };
  for (const Case& c : cases) {
    const auto result = delete_permanently(c.path);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().reason, c.failure) << c.path;
    EXPECT_EQ(result.error().freed_bytes, 0u) << c.path;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(outside.intact());
}

// A link above the item is resolved once, before anything is removed.
TEST(DeletePermanently, FollowsLinksAboveTheItemOnce) {
  TempDir dir;
  write_file(dir / "real/item/f.txt", "f");
  fs::create_directory_symlink(dir / "real", dir / "via");
  ASSERT_TRUE(delete_permanently(dir / "via/item").has_value());
  EXPECT_FALSE(fs::exists(dir / "real/item"));
  EXPECT_TRUE(fs::is_symlink(dir / "via"));
}

// Deeper than the number of folders kept open at once: closed folders are reopened through
// "..", and the whole chain goes.
TEST(DeletePermanently, RemovesTreesDeeperThanItsOpenFolders) {
  TempDir dir;
  fs::path deep = dir / "deep";
  for (int i = 0; i < 300; ++i) {
    deep /= "d";
    if (i % 50 == 0) write_file(deep / "f", "x");
  }
  fs::create_directories(deep);
  ASSERT_TRUE(delete_permanently(dir / "deep").has_value());
  EXPECT_FALSE(fs::exists(dir / "deep"));
}

// An entry the system refuses to remove stays with the folders holding it; every other entry
// still goes and counts, whichever thread meets the refusals first, and the reason names how
// many stayed and the first of them by path with the system's own text.
TEST(DeletePermanently, GoesOnPastWhatItCannotRemove) {
  TempDir dir;
  const fs::path tree = dir / "tree";
  for (int round = 0; round < 3; ++round) {
    write_file(tree / "a.bin", std::string(20000, 'a'));
    for (const char* sub : {"b", "c", "d", "e", "f"}) {
      for (int i = 0; i < 4; ++i)
        write_file(tree / sub / ("n" + std::to_string(i)), std::string(6000, 'n'));
    }
    write_file(tree / "m/locked.txt", "l");
    write_file(tree / "m/beside.bin", std::string(9000, 'b'));
    write_file(tree / "d/deep/locked.txt", "l");
    write_file(tree / "z.bin", std::string(7000, 'z'));
    const std::uint64_t before = testing::tree_allocated_bytes(tree);
    RemovalResult result = std::unexpected(RemovalFailure{});
    {
      const testing::ScopedImmutable first(tree / "d/deep/locked.txt");
      const testing::ScopedImmutable second(tree / "m/locked.txt");
      if (!first.active()) GTEST_SKIP() << "cannot mark a file immutable here (needs root on ext4)";
      result = delete_permanently(tree);
    }
    ASSERT_FALSE(result.has_value());
    const fs::path real = fs::canonical(tree);
    EXPECT_EQ(result.error().reason, "2 entries could not be removed, the first: " +
                                         (real / "d/deep/locked.txt").string() +
                                         " (Operation not permitted)");
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
      left.push_back(fs::relative(entry.path(), tree).string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"d", "d/deep", "d/deep/locked.txt", "m", "m/locked.txt"}));
    EXPECT_EQ(result.error().files, 23u);
    EXPECT_EQ(result.error().freed_bytes, before - testing::tree_allocated_bytes(tree));
    fs::remove_all(tree);
  }
}

// As the user who owns them, read-only folders (a module cache's 0555 folders of 0444 files)
// are given write and search permission and emptied; another owner's folder stays and is told.
TEST(DeletePermanently, EmptiesTheOwnersReadOnlyFoldersAsAnOrdinaryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up folders of two other users";
  TempDir dir;
  const fs::path mod = dir / "mod";
  const fs::path other = mod / "shared/theirs";
  write_file(other / "kept.bin", std::string(5000, 'k'));
  testing::write_read_only_module_cache(mod);
  testing::give_tree_to(dir.path(), testing::kOrdinaryUser);
  testing::give_tree_to(other, testing::kOtherUser);
  ::chmod(other.c_str(), 0755);
  const fs::path real = fs::canonical(mod);
  const std::uint64_t before = testing::tree_allocated_bytes(mod);

  const auto removal = [](const fs::path& path) {
    const RemovalResult result = delete_permanently(path);
    if (result) return "done " + std::to_string(result->freed_bytes);
    return std::to_string(result.error().freed_bytes) + " " + result.error().reason;
  };
  const auto first = testing::run_as_user(testing::kOrdinaryUser, [&] { return removal(mod); });
  ASSERT_TRUE(first);
  const std::uint64_t went = before - testing::tree_allocated_bytes(mod);
  EXPECT_EQ(*first, std::to_string(went) + " 1 entry could not be removed, the first: " +
                        (real / "shared/theirs").string() + " (Permission denied)");
  EXPECT_TRUE(fs::exists(other / "kept.bin"));
  EXPECT_FALSE(fs::exists(mod / "github.com"));
  EXPECT_FALSE(fs::exists(mod / "cache"));

  fs::remove_all(other);
  const std::uint64_t rest = testing::tree_allocated_bytes(mod);
  const auto second = testing::run_as_user(testing::kOrdinaryUser, [&] { return removal(mod); });
  EXPECT_EQ(second, "done " + std::to_string(rest));
  EXPECT_FALSE(fs::exists(mod));
}

// While the tree is removed, a second thread keeps exchanging one of its sub-folders with a
// link to a folder outside the tree (an atomic swap, so the folder name is a link at random
// moments). Whatever the timing, nothing outside may go.
TEST(DeletePermanently, ASubFolderSwappedForALinkIsNeverFollowed) {
  TempDir dir;
  Outside outside;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < until) {
    const fs::path tree = dir / "tree";
    for (int i = 0; i < 20; ++i) write_file(tree / "swap/sub" / std::to_string(i) / "f.txt", "x");
    for (int i = 0; i < 40; ++i) write_file(tree / ("f" + std::to_string(i)), "x");
    fs::create_directory_symlink(outside.folder(), tree / "swap-link");

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      const fs::path a = tree / "swap";
      const fs::path b = tree / "swap-link";
      while (!stop.load()) {
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
          if (errno == ENOENT) std::this_thread::yield();
        }
      }
    });
    (void)delete_permanently(tree);
    stop = true;
    swapper.join();
    std::error_code ignored;
    fs::remove_all(tree, ignored);  // remove_all does not follow links
    ASSERT_TRUE(outside.intact()) << "after round " << rounds;
    ++rounds;
  }
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(count_entries(outside.dir.path()), 4u);
}

// What a removal gives back: each file whose last name went (a file with two names in the tree
// once, one that keeps a name outside not at all), each folder's own blocks, links' blocks.
TEST(DeletePermanently, CountsTheSpaceItGivesBack) {
  TempDir dir;
  Outside outside;
  const fs::path tree = dir / "tree";
  write_file(tree / "a.bin", std::string(70000, 'a'));
  write_file(tree / "sub/pair.bin", std::string(30000, 'p'));
  fs::create_hard_link(tree / "sub/pair.bin", tree / "pair-again.bin");
  write_file(tree / "sub/shared.bin", std::string(50000, 's'));
  fs::create_hard_link(tree / "sub/shared.bin", outside.dir / "shared.bin");
  fs::create_directories(tree / "sub/empty");
  fs::create_directory_symlink(outside.folder(), tree / "sub/link");
  write_file(dir / "single.bin", std::string(9000, 'x'));
  std::uint64_t expected = 0;
  for (const char* rel : {"", "a.bin", "sub", "sub/pair.bin", "sub/empty", "sub/link"}) {
    expected += testing::allocated_bytes(tree / rel);
  }
  const std::uint64_t single = testing::allocated_bytes(dir / "single.bin");

  const RemovalResult removed = delete_permanently(tree);
  ASSERT_TRUE(removed.has_value()) << removed.error().reason;
  EXPECT_EQ(removed->freed_bytes, expected);
  EXPECT_EQ(removed->files, 2u) << "a.bin and the pair, once: the files whose last name went";
  EXPECT_EQ(delete_permanently(dir / "single.bin"), RemovalResult(Removal{single, 1, 0, {}}));
  EXPECT_EQ(fs::file_size(outside.dir / "shared.bin"), 50000u);
  EXPECT_TRUE(outside.intact());
}

// Entries the keep test names stay with the folders that lead to them; everything else goes and
// counts, so the freed figure is exactly what left the disk.
TEST(DeletePermanently, KeepsWhatItIsToldToKeep) {
  TempDir dir;
  const fs::path tree = dir / "tree";
  write_file(tree / "top.bin", std::string(20000, 't'));
  write_file(tree / "repo/.git/config", "[core]");
  write_file(tree / "repo/.git/objects/ab/cd", std::string(9000, 'o'));
  write_file(tree / "repo/build/out.o", std::string(30000, 'b'));
  write_file(tree / "deep/a/b/.git/HEAD", "ref");
  write_file(tree / "deep/a/b/gone.bin", std::string(5000, 'g'));
  write_file(tree / "plain/x.bin", std::string(7000, 'x'));
  std::uint64_t expected = 0;
  for (const char* rel :
       {"top.bin", "repo/build", "repo/build/out.o", "deep/a/b/gone.bin", "plain", "plain/x.bin"}) {
    expected += testing::allocated_bytes(tree / rel);
  }
  const KeepTest keep = [](const fs::path& path) { return path.filename() == ".git"; };

  const RemovalResult removed = delete_permanently(tree, keep);
  ASSERT_TRUE(removed.has_value()) << removed.error().reason;
  EXPECT_EQ(removed->freed_bytes, expected);
  EXPECT_EQ(removed->files, 4u);
  EXPECT_EQ(removed->kept, 2u);
  ASSERT_TRUE(removed->first_kept);
  EXPECT_EQ(removed->first_kept->filename(), ".git");
  for (const char* kept : {"repo/.git/config", "repo/.git/objects/ab/cd", "deep/a/b/.git/HEAD"}) {
    EXPECT_TRUE(fs::exists(tree / kept)) << kept;
  }
  for (const char* gone : {"top.bin", "repo/build", "deep/a/b/gone.bin", "plain"}) {
    EXPECT_FALSE(fs::exists(tree / gone)) << gone;
  }
}

// A mount below the item is left with the folders that hold it, the rest goes and counts, and
// the failure names the mount; an item that is a mount point is refused outright.
TEST(DeletePermanently, StaysOnTheItemsFileSystem) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  TempDir dir;
  Outside outside;
  const fs::path tree = dir / "tree";
  write_file(tree / "top.bin", std::string(20000, 't'));
  write_file(tree / "a/b/beside.bin", std::string(20000, 'b'));
  write_file(tree / "c/other.bin", std::string(20000, 'c'));
  fs::create_directories(tree / "a/b/mnt");
  std::uint64_t expected = 0;
  for (const char* rel : {"top.bin", "a/b/beside.bin", "c", "c/other.bin"}) {
    expected += testing::allocated_bytes(tree / rel);
  }
  const testing::BindMount inside(outside.folder(), tree / "a/b/mnt");
  ASSERT_EQ(inside.error(), "");
  const fs::path real = fs::canonical(tree);
  {
    const testing::BindMount on_item(outside.folder(), tree / "c");
    ASSERT_EQ(on_item.error(), "");
    const RemovalResult refused = delete_permanently(tree / "c");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().reason, "another file system is mounted at " + (real / "c").string() +
                                          "; it was left as it is");
    EXPECT_EQ(refused.error().freed_bytes, 0u);
  }

  const RemovalResult removed = delete_permanently(tree);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().reason, "another file system is mounted at " +
                                        (real / "a/b/mnt").string() + "; it was left as it is");
  EXPECT_EQ(removed.error().freed_bytes, expected);
  EXPECT_EQ(removed.error().files, 3u);
  EXPECT_TRUE(outside.intact());
  EXPECT_TRUE(fs::exists(tree / "a/b/mnt/one.txt"));
  EXPECT_FALSE(fs::exists(tree / "a/b/beside.bin"));
  EXPECT_FALSE(fs::exists(tree / "c"));
  EXPECT_FALSE(fs::exists(tree / "top.bin"));
}

TEST(AnchorPath, PinsTheRealParentAndKeepsTheLastComponent) {
  TempDir dir;
  fs::create_directories(dir / "real/sub");
  fs::create_directory_symlink(dir / "real", dir / "via");
  const fs::path real = fs::canonical(dir.path());
  const auto anchored = anchor_path(dir / "via/sub/");
  ASSERT_TRUE(anchored.has_value());
  EXPECT_EQ(anchored->name, "sub");
  EXPECT_EQ(anchored->real_path, real / "real/sub");
  const auto link = anchor_path(dir / "via");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->real_path, real / "via");  // the last component is never resolved
}

TEST(OpenDirWithoutLinks, RefusesALinkOnTheWay) {
  TempDir dir;
  fs::create_directories(dir / "real/sub");
  fs::create_directory_symlink(dir / "real", dir / "via");
  const fs::path real = fs::canonical(dir.path());
  EXPECT_TRUE(open_dir_without_links(real / "real/sub", O_PATH).has_value());
  const auto through_link = open_dir_without_links(real / "via/sub", O_PATH);
  ASSERT_FALSE(through_link.has_value());
  EXPECT_TRUE(through_link.error() == ELOOP || through_link.error() == ENOTDIR);
}

}  // namespace
}  // namespace bw
