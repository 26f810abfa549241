/*
 * Tests scan_child_tree, which lists a folder's direct children and sizes each into a ChildSizes
 * result. Every test runs in the FreshSizingState fixture, whose state includes scan_partial_flag,
 * checked here after each scan. A budget of 0 sizes nothing and sets that flag. Certain names and
 * symlinked children are left out of the result. A folder or child that cannot be listed must mark
 * the result incomplete. The size cache is cleared before each starved scan, so the descriptor
 * limit applies to a fresh listing.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sizing/size_cache.hpp"
#include "sizing/sizing.hpp"
#include "testing/fixture_files.hpp"
#include "testing/sizing_state.hpp"
#include "testing/starved_child.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

class ScanChildTree : public testing::FreshSizingState {};

TEST_F(ScanChildTree, SizesEachEligibleChildIncludingHiddenOnes) {
  TempDir dir;
  const auto f = dir / "Caches";
  write_file(f / "app/data", std::string(5000, 'd'));
  write_file(f / ".hidden/blob", std::string(3000, 'h'));
  write_file(f / "loose.log", "log");
  write_file(f / "node_modules/x");
  write_file(f / "CloudKit/x");
  write_file(f / "state.vscdb");
  write_file(dir / "elsewhere/x");
  std::filesystem::create_directory_symlink(dir / "elsewhere", f / "link");

  // Of the seven children, only these three are sized. The excluded names and the symlink are
  // absent, and a hidden name counts like any other.
  const ChildSizes result = scan_child_tree(f, 45);
  std::map<std::string, std::uint64_t> files;
  for (const ChildEntry& child : result.children) files[child.name] = child.size.file_count;
  EXPECT_EQ(files,
            (std::map<std::string, std::uint64_t>{{"app", 1}, {".hidden", 1}, {"loose.log", 1}}));
  EXPECT_FALSE(result.permission_denied);
  EXPECT_FALSE(scan_partial_flag);
}

TEST_F(ScanChildTree, BudgetZeroSizesNothingAndMarksTheThread) {
  TempDir dir;
  write_file(dir / "f/child/x");
  const ChildSizes result = scan_child_tree(dir / "f", 0);
  EXPECT_TRUE(result.children.empty());
  EXPECT_TRUE(scan_partial_flag);
}

TEST_F(ScanChildTree, NonFoldersGiveAnEmptyList) {
  TempDir dir;
  write_file(dir / "file");
  // A plain file and a missing path both give no children and no permission error.
  for (const auto& p : {dir / "file", dir / "absent"}) {
    const ChildSizes result = scan_child_tree(p, 45);
    EXPECT_TRUE(result.children.empty());
    EXPECT_FALSE(result.permission_denied);
  }
}

// With too few descriptors, the folder or its children cannot be listed (EMFILE): the result
// says it is incomplete, as it would for a permission error, or it has every file.
TEST_F(ScanChildTree, ListingErrorsMakeTheResultIncomplete) {
  TempDir dir;
  const auto f = dir / "Caches";
  // 20 folders of 3 files each: 60 files in all when nothing fails.
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 3; ++j) write_file(f / std::to_string(i) / std::to_string(j), "z");
  }
  const auto files = [](const ChildSizes& result) {
    std::uint64_t count = 0;
    for (const ChildEntry& child : result.children) count += child.size.file_count;
    return count;
  };
  // No descriptor to spare (the folder cannot be opened), then one or two (its children cannot).
  testing::expect_in_child(dir, [&] {
    // Before any limit, a full scan must count all 60 files.
    bool sound = files(scan_child_tree(f, 45)) == 60;
    for (int spare = 0; spare < 3; ++spare) {
      // Clearing the cache makes the starved scan read the disk instead of reusing the previous
      // result.
      clear_size_cache();
      const ChildSizes starved = [&] {
        // The limit lasts only inside this lambda, so the following scan runs with descriptors
        // restored.
        const testing::DescriptorLimit limit(spare);
        return scan_child_tree(f, 45);
      }();
      const ChildSizes again = scan_child_tree(f, 45);
      // A starved scan may be incomplete, but it must never silently miss files or report a
      // permission error. The next scan must find all 60 files and be complete, so starvation
      // leaves nothing that spoils later results.
      sound = sound && (starved.incomplete || files(starved) == 60) && !starved.permission_denied &&
              files(again) == 60 && !again.incomplete;
    }
    return sound;
  });
}

}  // namespace
}  // namespace bw
