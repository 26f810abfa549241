/*
 * Exercises the large-file search on a temporary home folder set up by the LargeFilesHome fixture.
 * The directory filter and the home-child sort key are first tested as plain functions. Whole
 * scans then check the size-or-age rules, which folders, links and mounts are entered, the order
 * in which roots are searched and results come out, and the caps on candidates and time.
 * find_large_files is called directly where a test needs raw candidates or changed limits.
 * LargeFilesCategory is used where a stepping clock drives the time limit and the partial flag.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "large_files_fixture.hpp"
#include "testing/private_mounts.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using testing::kDay;
using testing::kMB;
using testing::kMiB;
using testing::stepping_clock;
using testing::TempDir;
using testing::write_file;
using testing::write_sparse_file;

using LargeFileSearchTest = testing::LargeFilesHome;

// Names such as node_modules, .git, CloudKit or anything ending in .app are dropped at any depth.
// Library is dropped only at depth 1 under a phase-2 root. Near-misses that differ in case or
// suffix, such as library, Libraries, app.apps or node_modules2, are kept.
TEST(LargeFilesDirFilter, DropsHeavyTreesAndFirstLevelLibraryOfPhaseTwoRoots) {
  struct Case {
    const char* name;
    std::size_t depth;
    bool phase2;
    bool keep;
  };
  const Case cases[] = {
      {"node_modules", 3, false, false},  {".git", 2, false, false},
      {"Something.app", 1, false, false}, {".app", 2, true, false},
      {"CloudKit", 2, false, false},      {"com.apple.Safari", 1, true, false},
      {"Library", 1, true, false},        {"Library", 2, true, true},
      {"Library", 1, false, true},        {"library", 1, true, true},
      {"app.apps", 1, false, true},       {"node_modules2", 1, false, true},
      {"Libraries", 1, true, true},       {"big.bin", 1, true, true},
  };
  for (const Case& c : cases) {
    WalkItem entry;
    entry.parent = "/h/Projects";
    entry.name = c.name;
    entry.depth = c.depth;
    // Only name, depth and phase vary between cases; the parent is the same for every entry.
    EXPECT_EQ(large_files_dir_filter(entry, c.phase2), c.keep)
        << c.name << " depth " << c.depth << (c.phase2 ? " phase 2" : " phase 1");
  }
}

// The key is a pair whose flag is false for priority names, so comparing pairs puts those first.
// Within each group names compare byte by byte, so uppercase sorts before lowercase and dotted
// names before letters. A name that is not valid UTF-8 is keyed as an empty string and so leads
// the others.
TEST(HomeChildSortKey, PriorityNamesFirstThenByteOrderWithNonUtf8AsEmpty) {
  std::vector<std::filesystem::path> children;
  for (const char* name : {"Zoo", "ab", "quorlin", ".npm", "Applications-data", "Projects",
                           "\xff\xfe", ".Genymobile", "a", ".cache", "Developer", ".android",
                           ".gradle", ".local", ".codex", "\xc3\xa9t\xc3\xa9", "Zoo2"}) {
    children.push_back(std::filesystem::path("/h") / name);
  }
  std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
    return home_child_sort_key(a) < home_child_sort_key(b);
  });
  std::vector<std::string> names;
  for (const auto& p : children) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{".Genymobile", ".android", ".cache", ".codex",
                                             ".gradle", ".local", ".npm", "Developer", "Projects",
                                             "quorlin", "\xff\xfe", "Applications-data", "Zoo",
                                             "Zoo2", "a", "ab", "\xc3\xa9t\xc3\xa9"}));
  // A name that is not valid UTF-8 gets the non-priority flag and an empty string, even though the
  // rest of it reads .npm.
  EXPECT_EQ(home_child_sort_key("/h/\xff.npm"), (std::pair<bool, std::string>{true, ""}));
}

// A file is listed when it has at least 100 MiB allocated, or when it has at least
// kOldFileMinBytes and its mtime is at or before the 90-day cutoff. For example, 50 MB is listed
// at 100 days old but not at 10 days, and a file dated in the future still qualifies on size.
TEST_F(LargeFileSearchTest, SizeAndAgeRulesAtTheDefaults) {
  struct Case {
    const char* name;
    std::uint64_t bytes;
    std::int64_t age_seconds;
    long nanoseconds;
    bool listed;
  };
  // age_seconds is how far the mtime lies before the fixture's clock. A negative age, as in
  // future-200MB, puts the mtime after it.
  const std::int64_t cutoff_age = 90 * kDay;
  // cutoff-10MiB has exactly kOldFileMinBytes (10485760) and exactly 90 days of age and is listed,
  // so both bounds are inclusive. Making it one nanosecond newer, or one byte smaller, drops it.
  const Case cases[] = {
      {"new-150MB", 150 * kMB, kDay, 0, true},
      {"100-days-50MB", 50 * kMB, 100 * kDay, 0, true},
      {"10-days-50MB", 50 * kMB, 10 * kDay, 0, false},
      {"five-years-5MB", 5 * kMB, 5 * 365 * kDay, 0, false},
      {"cutoff-10MiB", 10 * kMiB, cutoff_age, 0, true},
      {"after-cutoff-10MiB", 10 * kMiB, cutoff_age, 1, false},  // one nanosecond too new
      {"cutoff-10MiB-less-1", 10 * kMiB - 1, cutoff_age, 0, false},
      {"new-100MiB", 100 * kMiB, 0, 0, true},
      {"new-100MiB-less-1", 100 * kMiB - 1, 0, 0, false},
      {"future-200MB", 200 * kMB, -kDay, 0, true},
  };
  for (const Case& c : cases)
    file(std::filesystem::path("Downloads") / c.name, c.bytes, c.age_seconds, c.nanoseconds);

  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.listed) expected.push_back(std::string("Downloads/") + c.name);
  }
  // Both lists are sorted because this test is only about which files qualify, not the order they
  // are reported in.
  std::vector<std::string> got = listed(scan(env()));
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST_F(LargeFileSearchTest, CountsAllocatedBytesNotTheLength) {
  // 300 MB long, but a single written block: far below every minimum.
  write_file(home_ / "Downloads/mostly-hole", std::string(4096, 'x'));
  // resize_file extends the length without writing, so where holes are supported the allocation
  // stays near the one written block. The two assertions confirm that before checking that the 300
  // MB length is ignored.
  std::filesystem::resize_file(home_ / "Downloads/mostly-hole", 300 * kMB);
  const std::uint64_t real = testing::allocated_bytes(home_ / "Downloads/mostly-hole");
  ASSERT_GT(real, 0u);
  ASSERT_LT(real, kOldFileMinBytes);
  EXPECT_TRUE(scan(env()).empty());
}

// Each path gets a 150 MB file, big enough on size alone, so an absent entry means the search
// never reached it. Heavy or hidden folders below a root are skipped, as are Library folders at
// the first level of phase-2 roots, protected and trash folders, and app bundles. A hidden home
// child is walked itself, and deep plain folders are reached.
TEST_F(LargeFileSearchTest, WhereTheSearchLooks) {
  struct Case {
    const char* rel;
    bool listed;
  };
  const Case cases[] = {
      {"Documents/report.bin", true},  // media folders are open to this search
      {"Pictures/Library.photoslibrary/x.bin", true},
      {"Downloads/Library/big.bin", true},  // only phase-2 roots drop Library
      {"Library/Mail/big.bin", false},
      {"Library/Caches/big.bin", false},
      {"Projects/app/node_modules/big.bin", false},
      {"Projects/app/.git/big.bin", false},
      {"Projects/app/.hidden/big.bin", false},
      {"Downloads/sub/.cache/big.bin", false},
      {"Projects/Something.app/Contents/big.bin", false},
      {"Projects/app/disk.app", false},  // files with the name too
      {"Projects/CloudKit/big.bin", false},
      {"Projects/Library/big.bin", false},
      {"Projects/x/Library/big.bin", true},
      {"Zoo/Library/big.bin", false},
      {".npm/_cacache/big.bin", true},  // a hidden home child is walked itself
      {".ssh/big.bin", false},          // protected
      {".config/gcloud/big.bin", false},
      {"iCloud Drive/big.bin", false},
      {".Trash/big.bin", false},
      {"Tools.app/big.bin", false},
      {"home-file.bin", true},
      {"Zoo/deep/er/still/big.bin", true},
  };
  for (const Case& c : cases) file(c.rel, 150 * kMB);

  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.listed) expected.push_back(c.rel);
  }
  std::vector<std::string> got = listed(scan(env()));
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

// Only a file link directly in the home folder is listed. Links below a home child, directory
// links, and the dangling link yield nothing.
TEST_F(LargeFileSearchTest, SymbolicLinksOnlyCountDirectlyInTheHomeFolder) {
  TempDir outside;
  write_sparse_file(outside / "big.bin", 150 * kMB);
  write_sparse_file(outside / "tree/inner.bin", 150 * kMB);
  std::filesystem::create_symlink(outside / "big.bin", home_ / "linked.bin");
  std::filesystem::create_directories(home_ / "Projects");
  std::filesystem::create_symlink(outside / "big.bin", home_ / "Projects/linked.bin");
  std::filesystem::create_directory_symlink(outside / "tree", home_ / "Projects/tree");
  // A home child or a phase-1 root that links to a folder elsewhere is not entered.
  std::filesystem::create_directory_symlink(outside / "tree", home_ / "Elsewhere");
  std::filesystem::create_directory_symlink(outside / "tree", home_ / "Movies");
  std::filesystem::create_symlink(outside / "missing", home_ / "dangling");

  const std::vector<CatalogItem> items = scan(env());
  EXPECT_EQ(listed(items), std::vector<std::string>{"linked.bin"});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, 150 * kMB);  // the target's size, under the link's path
}

// Like a walk that sizes: a share or a disk mounted in the home folder is not entered, so none
// of its files is offered for removal.
TEST_F(LargeFileSearchTest, OtherFileSystemsInTheHomeFolderAreNotEntered) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  TempDir outside;
  write_sparse_file(outside / "share/nas.bin", 150 * kMB);
  write_sparse_file(outside / "disk.img", 150 * kMB);
  file("Downloads/own.bin", 150 * kMB);
  std::filesystem::create_directories(home_ / "Downloads/share");
  std::filesystem::create_directories(home_ / "Projects/app/share");
  // Binding a file over another needs an existing file to cover, hence the one-byte placeholders
  // here and at disk.img.
  file("Projects/app/image.bin", 1);
  const testing::BindMount downloads(outside / "share", home_ / "Downloads/share");
  const testing::BindMount projects(outside / "share", home_ / "Projects/app/share");
  const testing::BindMount covered(outside / "disk.img", home_ / "Projects/app/image.bin");
  // Searched folders that are mounts themselves: a phase-1 root and a home child.
  std::filesystem::create_directories(home_ / "Movies");
  std::filesystem::create_directories(home_ / "nas");
  const testing::BindMount movies(outside / "share", home_ / "Movies");
  const testing::BindMount nas(outside / "share", home_ / "nas");
  file("disk.img", 1);
  const testing::BindMount image(outside / "disk.img", home_ / "disk.img");
  // Concatenating the error strings asserts that every bind succeeded: the sum is empty only when
  // all six are empty.
  ASSERT_EQ(downloads.error() + projects.error() + covered.error() + movies.error() + nas.error() +
                image.error(),
            "");

  // Only the file on the home folder's own file system remains. Mounted subfolders, covered files,
  // the mounted Movies root and the mounted nas home child contribute nothing.
  EXPECT_EQ(listed(scan(env())), std::vector<std::string>{"Downloads/own.bin"});
}

// Only the links the search meets below the home folder are refused; HOME itself may be one.
TEST_F(LargeFileSearchTest, AHomeFolderReachedThroughALinkIsSearchedWhole) {
  file("Downloads/movie.mkv", 150 * kMB);
  file("Projects/app/big.bin", 150 * kMB);
  file("home-file.bin", 150 * kMB);
  TempDir dir;
  std::filesystem::create_directory_symlink(home_.path(), dir / "home");
  // HOME now names a directory link to the fixture's home, so the search root is itself a link.
  testing::ScopedEnv home("HOME", (dir / "home").string());

  std::vector<std::string> got;
  for (const CatalogItem& item : scan(env())) {
    // Making paths relative to the link only yields these names if results are reported under the
    // HOME value rather than the resolved target.
    got.push_back(item.path->lexically_relative(dir / "home").string());
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"Downloads/movie.mkv", "Projects/app/big.bin",
                                           "home-file.bin"}));
}

// Once enough_candidates are found, the search starts no further roots, so each result shows which
// roots came first. The phase-1 roots run Downloads, Movies, Music, Pictures, Desktop, Documents;
// then come home children ordered by home_child_sort_key.
TEST_F(LargeFileSearchTest, SearchOrderDecidesWhatIsFoundFirst) {
  struct Case {
    const char* label;
    std::vector<const char*> files;  // one per root or home child
    std::size_t enough;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"phase-1 roots in order",
       {"Documents/f", "Desktop/f", "Pictures/f", "Music/f", "Movies/f", "Downloads/f"},
       5,
       {"Downloads/f", "Movies/f", "Music/f", "Pictures/f", "Desktop/f"}},
      {"phase 1 before phase 2", {".npm/f", "Documents/f"}, 1, {"Documents/f"}},
      {"priority names before the others",
       {"Zoo/f", "Applications-data/f", "Projects/f", ".npm/f"},
       2,
       {".npm/f", "Projects/f"}},
      {".Genymobile first, quorlin last of the priority names",
       {"quorlin/f", "Zoo/f", ".Genymobile/f", "Developer/f"},
       3,
       {".Genymobile/f", "Developer/f", "quorlin/f"}},
      {"the others by bytes",
       {"zoo/f", "Zoo/f", "Applications-data/f"},
       2,
       {"Applications-data/f", "Zoo/f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh home per case keeps files from other cases out of the counts.
    testing::TempHome home;
    const ProtectedPolicy policy(home.path().string());
    for (const char* rel : c.files) write_sparse_file(home / rel, 150 * kMB);
    LargeFileEnvironment e = env();
    e.policy = &policy;
    e.limits.enough_candidates = c.enough;
    const LargeFileFindings found = find_large_files(home.path(), 100 * kMiB, 90, e);
    std::vector<std::string> got;
    for (const auto& cand : found.candidates) {
      got.push_back(cand.path.lexically_relative(home.path()).string());
    }
    EXPECT_EQ(got, c.found);
    // Stopping because enough was found is not a cut-short search, so partial stays false.
    EXPECT_FALSE(found.partial);
  }
}

TEST_F(LargeFileSearchTest, EqualSizesKeepTheOrderFound) {
  // Size is compared first, which is why the 900 MB Movies file leads even though Downloads is
  // searched before Movies.
  file("Movies/huge.bin", 900 * kMB);
  for (const char* rel :
       {"Downloads/z.bin", "Downloads/a.bin", "Downloads/sub/m.bin", "Movies/0.bin", "Zoo/0.bin"}) {
    file(rel, 150 * kMB);
  }
  // Within one walk ties come in path order; across walks in search order.
  EXPECT_EQ(listed(scan(env())),
            (std::vector<std::string>{"Movies/huge.bin", "Downloads/a.bin", "Downloads/sub/m.bin",
                                      "Downloads/z.bin", "Movies/0.bin", "Zoo/0.bin"}));
}

// Downloads alone yields 250 files, each 4096 bytes larger than the last, so Movies is never
// started. The 200 largest are kept in descending order: item k has 100 MiB + (249 - k) * 4096
// bytes, so item 0 is f249 and item 199 is f50.
TEST_F(LargeFileSearchTest, TwoHundredFoundKeepsTheLargestAndIsNotPartial) {
  for (std::uint64_t i = 0; i < 250; ++i) {
    file("Downloads/f" + std::to_string(i), 100 * kMiB + i * 4096);
  }
  file("Movies/largest.bin", 900 * kMB);  // no new root once 200 exist

  // It starts as true so that the check shows the scan wrote false.
  bool partial = true;
  const std::vector<CatalogItem> items = scan(env(), &partial);
  EXPECT_FALSE(partial);
  ASSERT_EQ(items.size(), 200u);
  for (std::size_t k = 0; k < items.size(); ++k) {
    EXPECT_EQ(items[k].bytes, 100 * kMiB + (249 - k) * 4096) << k;
  }
}

// One walk stops collecting at collection_cap (400) even with 450 qualifying files. The category
// then keeps the 200 it reports, and reaching the cap does not mark the scan partial.
TEST_F(LargeFileSearchTest, OneWalkCollectsAtMostFourHundred) {
  for (int i = 0; i < 450; ++i) file("Downloads/f" + std::to_string(i), 150 * kMB);
  EXPECT_EQ(find_large_files(home_.path(), 100 * kMiB, 90, env()).candidates.size(), 400u);
  bool partial = true;
  EXPECT_EQ(scan(env(), &partial).size(), 200u);
  EXPECT_FALSE(partial);
}

// Once the elapsed time exceeds the 28-second search_time, the search stops, keeps what it has,
// and marks the scan partial unless 200 were already found.
TEST_F(LargeFileSearchTest, SearchTimeLimit) {
  struct Case {
    const char* label;
    std::size_t downloads;           // qualifying files in ~/Downloads
    std::size_t still;               // clock readings before the time jumps
    std::chrono::nanoseconds after;  // where it jumps to
    std::size_t items;
    bool partial;
  };
  // Readings: the start, before Downloads, one per entry of its walk (the root and the files),
  // then before Movies.
  const Case cases[] = {
      {"28 s is not exceeded", 3, 1, 28s, 4, false},
      {"a nanosecond more is", 3, 1, 28s + 1ns, 0, true},
      {"150 found when the time passes", 150, 1 + 1 + 151, 29s, 150, true},
      {"200 found is never partial", 200, 1 + 1 + 201, 29s, 200, false},
      {"cut short inside a walk", 150, 1 + 1 + 51, 29s, 50, true},
  };
  // Trace of "cut short inside a walk": 1 start reading, 1 before Downloads, and 51 for the root
  // and its first 50 files all read the start time. The next reading is at 29 s, so the walk stops
  // with 50 items and the scan is partial.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempHome home;
    const ProtectedPolicy policy(home.path().string());
    for (std::size_t i = 0; i < c.downloads; ++i) {
      write_sparse_file((home / "Downloads" / "f") += std::to_string(i), 150 * kMB);
    }
    // A single Movies file, searched after Downloads, shows whether the search went on once
    // Downloads was done.
    write_sparse_file(home / "Movies/m", 150 * kMB);
    LargeFileEnvironment e = env();
    e.policy = &policy;
    e.monotonic_now = stepping_clock(c.still, c.after);
    LargeFilesCategory category(category_row("large_files"), e);
    const std::vector<CatalogItem> items = category.scan();
    EXPECT_EQ(items.size(), c.items);
    EXPECT_EQ(category.was_partial(), c.partial);
  }
}

TEST_F(LargeFileSearchTest, ProductionLimits) {
  // Pins the default limits that the other tests count on; kOldFileMinBytes is exactly 10 MiB.
  const LargeFileLimits limits;
  EXPECT_EQ(limits.search_time, 28s);
  EXPECT_EQ(limits.enough_candidates, 200u);
  EXPECT_EQ(limits.collection_cap, 400u);
  EXPECT_EQ(kOldFileMinBytes, 10'485'760u);
}

}  // namespace
}  // namespace bw
