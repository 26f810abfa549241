#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"
#include "testing/fixture_files.hpp"
#include "testing/private_mounts.hpp"
#include "testing/sizing_state.hpp"
#include "testing/starved_child.hpp"
#include "testing/temp_home.hpp"
#include "walk/dir_walker.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using testing::allocated_bytes;
using testing::TempDir;
using testing::write_file;

class WalkSafety : public testing::FreshSizingState {};

std::uint64_t count_files(const std::filesystem::path& root) {
  return walk_size(root, 60s).file_count;
}

// Measuring "link/" must measure the link, which holds nothing, not the folder it leads to.
TEST_F(WalkSafety, ATrailingSlashDoesNotFollowALinkedRoot) {
  TempDir dir;
  write_file(dir / "target/a.bin", std::string(5000, 'a'));
  std::filesystem::create_directory_symlink(dir / "target", dir / "link");
  for (const std::string suffix : {"", "/", "//"}) {
    SCOPED_TRACE(suffix);
    const std::filesystem::path root = (dir / "link").string() + suffix;
    EXPECT_EQ(walk_size(root, 10s), PathSize{});
    EXPECT_EQ(du_size(root, 10s).bytes, 0u);
  }
  EXPECT_EQ(walk_size((dir / "target").string() + "/", 10s).file_count, 1u);
}

// A folder swapped for a link after its parent was listed is not entered through the link:
// its subfolders are opened relative to the folder that was listed.
TEST_F(WalkSafety, AFolderSwappedForALinkDuringTheWalkIsNotFollowed) {
  TempDir dir;
  const std::filesystem::path root = dir / "root";
  write_file(root / "a/b/own.bin", "x");
  for (int i = 0; i < 50; ++i) write_file(dir / "elsewhere/b" / std::to_string(i), "y");

  std::atomic<bool> swapped = false;
  // Runs on the walker thread while "a" is listed, before "a/b" is opened.
  const ListingFilter swap_once = [&](const WalkItem& entry) {
    if (entry.name == "b" && !swapped.exchange(true)) {
      std::filesystem::rename(root / "a", root / "a-listed");
      std::filesystem::create_directory_symlink(dir / "elsewhere", root / "a");
    }
    return true;
  };
  std::uint64_t files = 0;
  DirWalk walk(root.string(), swap_once);
  std::deque<WalkBatch> batches;
  while (walk.next(batches)) {
    for (const WalkBatch& batch : batches) {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].kind == WalkItem::Kind::entry && batch[i].stat.is_regular()) ++files;
      }
    }
  }
  EXPECT_TRUE(swapped);
  EXPECT_EQ(files, 1u);
}

// A chain of folders deeper than the longest path the system takes whole.
class DeepTree {
 public:
  DeepTree(const std::filesystem::path& root, int levels) : root_(root), levels_(levels) {
    std::filesystem::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels_ && fd >= 0; ++i) {
      const int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
      if (file >= 0) ::close(file);
      ::mkdirat(fd, kName, 0755);
      const int next = ::openat(fd, kName, O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    if (fd >= 0) ::close(fd);
  }
  // Removed level by level from the bottom: the whole paths are too long for the system.
  ~DeepTree() {
    std::vector<int> fds{::open(root_.c_str(), O_RDONLY | O_DIRECTORY)};
    while (fds.back() >= 0) fds.push_back(::openat(fds.back(), kName, O_RDONLY | O_DIRECTORY));
    fds.pop_back();
    while (!fds.empty()) {
      ::unlinkat(fds.back(), "f", 0);
      ::unlinkat(fds.back(), kName, AT_REMOVEDIR);
      ::close(fds.back());
      fds.pop_back();
    }
  }

 private:
  static constexpr const char* kName = "level-of-a-deep-tree";
  std::filesystem::path root_;
  int levels_;
};

TEST_F(WalkSafety, DepthHasNoPathLengthLimit) {
  TempDir dir;
  const DeepTree tree(dir / "deep", 5000);
  EXPECT_EQ(count_files(dir / "deep"), 5000u);
}

// With too few descriptors, listings fail with EMFILE: the walk says it could not read
// everything and its result is not cached as complete.
TEST_F(WalkSafety, ListingErrorsMakeTheMeasurementIncompleteAndUncached) {
  TempDir dir;
  const std::filesystem::path root = dir / "wide";
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 3; ++j) write_file(root / std::to_string(i) / std::to_string(j), "z");
  }
  // No descriptor to spare, then one, then two: each walk either counts everything or says it
  // could not, and the next walk with descriptors enough counts everything. Each starved walk
  // starts uncached, so it reads the tree.
  testing::expect_in_child(dir, [&] {
    bool sound = walk_size(root, 60s).file_count == 300;
    for (int spare = 0; spare < 3; ++spare) {
      clear_size_cache();
      const PathSize starved = [&] {
        const testing::DescriptorLimit limit(spare);
        return walk_size(root, 60s);
      }();
      const PathSize again = walk_size(root, 60s);
      sound = sound && (starved.incomplete || starved.file_count == 300) &&
              !starved.permission_denied && again.file_count == 300 && !again.incomplete;
    }
    return sound;
  });
}

// As du does: a file with several names inside one measurement takes its space once.
TEST_F(WalkSafety, HardLinksAreCountedOnce) {
  TempDir dir;
  const std::filesystem::path root = dir / "linked";
  write_file(root / "one.bin", std::string(1 << 20, 'h'));
  for (int i = 0; i < 9; ++i) {
    std::filesystem::create_hard_link(root / "one.bin", root / ("name-" + std::to_string(i)));
  }
  write_file(root / "other.bin", std::string(5000, 'o'));
  const PathSize size = walk_size(root, 10s);
  EXPECT_EQ(size.bytes, allocated_bytes(root / "one.bin") + allocated_bytes(root / "other.bin"));
  EXPECT_EQ(size.file_count, 2u);
}

// What du counts of a tree: every entry's blocks, each file once, in whole kilobytes.
std::uint64_t du_counted_bytes(const std::filesystem::path& root) {
  std::set<ino_t> seen;
  std::uint64_t blocks = 0;
  const auto add = [&](const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && seen.insert(st.st_ino).second) {
      blocks += static_cast<std::uint64_t>(st.st_blocks);
    }
  };
  add(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) add(entry.path());
  return (blocks + 1) / 2 * 1024;
}

// A file with a name outside what is measured stays on the disk when the measured folder goes:
// both measures leave it out of the bytes and tell it apart. A pair of names both inside, and
// a protected place inside (which a removal keeps), are not "linked from elsewhere".
TEST_F(WalkSafety, FilesNamedOutsideAreLeftOutOfWhatARemovalFrees) {
  TempDir dir;
  const std::filesystem::path root = dir / "store";
  write_file(root / "files/00/shared", std::string(100000, 's'));
  write_file(root / "files/01/pair", std::string(30000, 'p'));
  write_file(root / "own.bin", std::string(20000, 'o'));
  write_file(root / ".meta/hidden-shared", std::string(40000, 'h'));
  write_file(root / "sub/.git/HEAD", std::string(9000, 'g'));
  std::filesystem::create_directories(dir / "project/node_modules");
  std::filesystem::create_directories(root / "files/02");
  std::filesystem::create_hard_link(root / "files/00/shared", dir / "project/node_modules/a");
  std::filesystem::create_hard_link(root / "files/01/pair", root / "files/02/pair-again");
  std::filesystem::create_hard_link(root / ".meta/hidden-shared", dir / "project/hidden");

  const std::uint64_t shared = allocated_bytes(root / "files/00/shared");
  const std::uint64_t hidden = allocated_bytes(root / ".meta/hidden-shared");
  const std::uint64_t kept =
      du_counted_bytes(root / "sub/.git") + allocated_bytes(root / "sub") + allocated_bytes(root);

  // The walk leaves hidden entries and protected places out of its count altogether.
  const PathSize walked = walk_size(root, 30s);
  EXPECT_EQ(walked.bytes,
            allocated_bytes(root / "files/01/pair") + allocated_bytes(root / "own.bin"));
  EXPECT_EQ(walked.linked_bytes, shared);
  EXPECT_EQ(walked.file_count, 3u);

  const PathSize measured = removable_du_size(root, 30s, process_policy());
  EXPECT_EQ(measured.bytes, du_counted_bytes(root) - kept - shared - hidden);
  EXPECT_EQ(measured.linked_bytes, shared + hidden);
  EXPECT_FALSE(measured.incomplete || measured.timed_out || scan_partial_flag);

  // One file with a second name frees nothing, however it is measured.
  for (const PathSize& size :
       {walk_size(root / "files/00/shared", 30s), du_size(root / "files/00/shared", 30s)}) {
    EXPECT_EQ(size.bytes, 0u);
    EXPECT_EQ(size.linked_bytes, shared);
    EXPECT_EQ(size.file_count, 1u);
  }
  // Linked only within the folder measured: nothing stays.
  const PathSize files = removable_du_size(root / "files", 30s, process_policy());
  EXPECT_EQ(files.linked_bytes, shared);
  EXPECT_EQ(files.bytes, du_counted_bytes(root / "files") - shared);
}

// Like du -x: a measurement stays on the file system of what it measures. A folder (or a file)
// that another file system is mounted on, below the root, adds nothing, however it is measured.
TEST_F(WalkSafety, AMountBelowTheRootIsNotMeasured) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  TempDir dir;
  TempDir outside;
  write_file(outside / "share/big.bin", std::string(200000, 'b'));
  write_file(outside / "share/sub/more.bin", std::string(100000, 'm'));
  write_file(outside / "file.bin", std::string(50000, 'f'));
  const std::filesystem::path parent = dir / "caches";
  const std::filesystem::path item = parent / "item";
  write_file(item / "own.bin", std::string(10000, 'o'));
  write_file(item / "covered.bin", "c");
  std::filesystem::create_directories(item / "deep/mnt");
  std::filesystem::create_directories(parent / "mounted");
  const testing::BindMount inside(outside / "share", item / "deep/mnt");
  const testing::BindMount on_file(outside / "file.bin", item / "covered.bin");
  const testing::BindMount on_child(outside / "share", parent / "mounted");
  ASSERT_EQ(inside.error() + on_file.error() + on_child.error(), "");
  const std::uint64_t own = allocated_bytes(item / "own.bin");

  const PathSize walked = walk_size(item, 10s);
  EXPECT_EQ(walked.bytes, own);
  EXPECT_EQ(walked.file_count, 1u);
  clear_size_cache();
  EXPECT_EQ(du_size(item, 10s).bytes, walk_size(item, 10s).bytes) << "du measured the mounts";
  const ChildSizes children = scan_child_tree(parent, 10);
  ASSERT_EQ(children.children.size(), 1u) << "a child that is a mount point is not listed";
  EXPECT_EQ(parent / children.children[0].name, item);
  EXPECT_EQ(children.children[0].size.bytes, own);
}

}  // namespace
}  // namespace bw
