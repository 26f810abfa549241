#include "walk/dir_walker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using testing::TempDir;
using testing::write_file;

struct Seen {
  std::vector<std::string> paths;  // in yield order
  std::map<std::string, std::size_t> depth;
  std::set<std::string> marked;
  std::vector<int> errors;
  std::size_t largest_batch = 0;
};

Seen walk_all(const std::filesystem::path& root, ListingFilter filter = {}, EntryMark mark = {}) {
  Seen seen;
  DirWalk walk(root.native(), std::move(filter), std::move(mark));
  std::deque<WalkBatch> batches;
  std::string path;
  while (walk.next(batches)) {
    for (const WalkBatch& batch : batches) {
      seen.largest_batch = std::max(seen.largest_batch, batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const WalkItem item = batch[i];
        if (item.kind == WalkItem::Kind::error) {
          seen.errors.push_back(item.error);
          continue;
        }
        item.path_into(path);
        seen.paths.push_back(path);
        seen.depth[path] = item.depth;
        if (item.marked) seen.marked.insert(path);
      }
    }
  }
  return seen;
}

std::set<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

TEST(DirWalk, YieldsRootFirstThenEveryVisibleEntryWithoutFollowingLinks) {
  TempDir dir;
  const auto root = dir / "root";
  write_file(root / "a.txt", "x");
  write_file(root / "sub/b.txt", "yy");
  write_file(root / "sub/deeper/c.txt");
  write_file(root / ".hidden/inside.txt");
  write_file(root / "sub/.DS_Store");
  write_file(dir / "outside/secret.txt");
  std::filesystem::create_directory_symlink(dir / "outside", root / "link");
  // A name that starts with "." but is not valid UTF-8 is not treated as hidden.
  write_file(root / ".\xFFodd");

  const Seen seen = walk_all(root);
  ASSERT_FALSE(seen.paths.empty());
  EXPECT_EQ(seen.paths.front(), root.native());
  const std::string r = root.native();
  EXPECT_EQ(as_set(seen.paths),
            (std::set<std::string>{r, r + "/a.txt", r + "/sub", r + "/sub/b.txt", r + "/sub/deeper",
                                   r + "/sub/deeper/c.txt", r + "/link", r + "/.\xFFodd"}));
  EXPECT_EQ(seen.depth.at(r), 0u);
  EXPECT_EQ(seen.depth.at(r + "/sub"), 1u);
  EXPECT_EQ(seen.depth.at(r + "/sub/deeper/c.txt"), 3u);
  EXPECT_TRUE(seen.errors.empty());
}

TEST(DirWalk, HiddenRootIsWalkedAndLinkRootIsNotEntered) {
  TempDir dir;
  write_file(dir / ".cache/x/y.bin");
  std::filesystem::create_directory_symlink(dir / ".cache", dir / "cache-link");

  const Seen hidden = walk_all(dir / ".cache");
  EXPECT_EQ(hidden.paths.size(), 3u);

  const Seen link = walk_all(dir / "cache-link");
  EXPECT_EQ(link.paths, std::vector<std::string>{(dir / "cache-link").native()});
}

TEST(DirWalk, FilterPrunesListingsBeforeDescent) {
  TempDir dir;
  write_file(dir / "keep/file");
  write_file(dir / "drop/never-seen");
  write_file(dir / "keep/drop/also-never-seen");
  std::atomic<int> calls{0};
  const Seen seen = walk_all(dir.path(), [&](const WalkItem& e) {
    ++calls;
    return e.name != "drop";
  });
  const std::string r = dir.path().native();
  EXPECT_EQ(as_set(seen.paths), (std::set<std::string>{r, r + "/keep", r + "/keep/file"}));
  EXPECT_EQ(calls.load(), 4);
}

// A mark only labels entries: marked folders are still yielded and entered.
TEST(DirWalk, MarkedEntriesAreYieldedAndEntered) {
  TempDir dir;
  write_file(dir / "plain/file");
  write_file(dir / "marked/inside");
  write_file(dir / "plain/marked");
  const Seen seen = walk_all(dir.path(), {}, [](const WalkItem& e) { return e.name == "marked"; });
  const std::string r = dir.path().native();
  EXPECT_EQ(as_set(seen.paths),
            (std::set<std::string>{r, r + "/plain", r + "/plain/file", r + "/plain/marked",
                                   r + "/marked", r + "/marked/inside"}));
  EXPECT_EQ(seen.marked, (std::set<std::string>{r + "/marked", r + "/plain/marked"}));
}

// Each entry's mark receives the note the mark gave the folder it is listed in, at any depth.
TEST(DirWalk, EntriesReceiveTheNoteOfTheirFolder) {
  TempDir dir;
  write_file(dir / "a/b/c/file");
  write_file(dir / "a/other");
  write_file(dir / "d/e");
  std::mutex mutex;
  std::map<std::string, std::uint32_t> note_of;      // the note each folder was given
  std::map<std::string, std::uint32_t> received_by;  // the note each entry received
  std::string_view root = dir.path().native();
  const Seen seen = walk_all(dir.path(), {}, [&](const WalkItem& e) -> EntryMarking {
    std::string path;
    e.path_into(path);
    const auto note = static_cast<std::uint32_t>(std::hash<std::string>{}(path) | 1U);
    const std::lock_guard guard(mutex);
    note_of[path] = note;
    received_by[path] = e.parent_note;
    return {false, note};
  });
  EXPECT_EQ(seen.paths.size(), 8U);
  ASSERT_EQ(received_by.size(), 8U);
  for (const auto& [path, received] : received_by) {
    if (path == root) {
      EXPECT_EQ(received, 0U);
      continue;
    }
    EXPECT_EQ(received, note_of.at(path.substr(0, path.rfind('/')))) << path;
  }
}

// Paths longer than the system takes whole, down a chain with a second folder at some levels:
// each path is its parent's joined with its name, whether written after the parent's or copied.
TEST(DirWalk, PathsDownALongChainWithSideFoldersAreWhole) {
  TempDir dir;
  const std::string name(40, 'n');
  std::set<std::string> expected{dir.path().native()};
  std::string path = dir.path().native();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<int> fds{fd};
  for (int level = 0; level < 600; ++level) {
    if (level % 50 == 0) {
      ::mkdirat(fd, "side", 0755);
      expected.insert(path + "/side");
    }
    ::mkdirat(fd, name.c_str(), 0755);
    path += "/" + name;
    expected.insert(path);
    fd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  const Seen seen = walk_all(dir.path());
  EXPECT_EQ(as_set(seen.paths), expected);
  // Removed from the bottom: the whole paths are too long for the system.
  for (std::size_t i = fds.size(); i-- > 0;) {
    ::unlinkat(fds[i], "side", AT_REMOVEDIR);
    if (i + 1 < fds.size()) ::unlinkat(fds[i], name.c_str(), AT_REMOVEDIR);
    ::close(fds[i]);
  }
}

// A folder larger than one batch arrives in several bounded batches, each entry exactly once.
TEST(DirWalk, AHugeFolderArrivesInBoundedBatchesEachEntryOnce) {
  TempDir dir;
  const auto root = dir / "huge";
  std::filesystem::create_directory(root);
  std::set<std::string> expected{root.native()};
  for (int i = 0; i < 5000; ++i) {
    // Names of varied length, so batch ends fall anywhere within the system's reads.
    const std::string name =
        "entry-" + std::string(static_cast<std::size_t>(i % 37), 'n') + "-" + std::to_string(i);
    write_file(root / name);
    expected.insert((root / name).native());
  }
  const Seen seen = walk_all(root);
  EXPECT_EQ(seen.paths.size(), expected.size());
  EXPECT_EQ(as_set(seen.paths), expected);
  EXPECT_LE(seen.largest_batch, 1024u);
  EXPECT_TRUE(seen.errors.empty());
}

TEST(DirWalk, MissingRootYieldsOneItemWithItsError) {
  TempDir dir;
  DirWalk walk((dir / "absent").native());
  std::deque<WalkBatch> batches;
  ASSERT_TRUE(walk.next(batches));
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 1u);
  EXPECT_TRUE(batches[0][0].is_root());
  EXPECT_EQ(batches[0][0].error, ENOENT);
  EXPECT_FALSE(walk.next(batches));
}

void make_wide_tree(const std::filesystem::path& root, int dirs, int files_per_dir) {
  for (int d = 0; d < dirs; ++d) {
    for (int f = 0; f < files_per_dir; ++f) {
      std::string dir_name = "d", file_name = "f";
      dir_name += std::to_string(d);
      file_name += std::to_string(f);
      write_file(root / dir_name / file_name);
    }
  }
}

TEST(DirWalk, StoppingEarlyLeavesThePoolReadyForOtherWalks) {
  TempDir dir;
  make_wide_tree(dir.path(), 60, 50);
  for (int round = 0; round < 20; ++round) {
    DirWalk walk(dir.path().native());
    std::deque<WalkBatch> batches;
    ASSERT_TRUE(walk.next(batches));
  }
  EXPECT_EQ(walk_all(dir.path()).paths.size(), 1u + 60 + 60 * 50);
}

// The filter may use what the walk's owner destroys right after the walk: no reader may still
// be calling it then.
TEST(DirWalk, NoFilterCallOutlivesTheWalk) {
  TempDir dir;
  make_wide_tree(dir.path(), 60, 50);
  std::atomic<bool> destroyed = false;
  std::atomic<int> late_calls = 0;
  for (int round = 0; round < 20; ++round) {
    destroyed = false;
    {
      // A slow filter: a reader is inside it when the walk is destroyed.
      DirWalk walk(dir.path().native(), [&](const WalkItem&) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (destroyed) ++late_calls;
        return true;
      });
      std::deque<WalkBatch> batches;
      ASSERT_TRUE(walk.next(batches));
      ASSERT_TRUE(walk.next(batches));
    }
    destroyed = true;
  }
  // A whole walk more gives any reader still inside an old walk's folder time to show.
  EXPECT_EQ(walk_all(dir.path()).paths.size(), 1u + 60 + 60 * 50);
  EXPECT_EQ(late_calls.load(), 0);
}

TEST(DirWalk, ConcurrentWalksShareThePoolAndEachSeesItsWholeTree) {
  TempDir dir;
  make_wide_tree(dir / "a", 40, 30);
  make_wide_tree(dir / "b", 10, 200);
  std::vector<std::future<std::size_t>> walks;
  for (int i = 0; i < 8; ++i) {
    const auto root = i % 2 == 0 ? dir / "a" : dir / "b";
    walks.push_back(std::async(std::launch::async, [root] { return walk_all(root).paths.size(); }));
  }
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(walks[i].get(), i % 2 == 0 ? 1u + 40 + 40 * 30 : 1u + 10 + 10 * 200);
  }
}

}  // namespace
}  // namespace bw
