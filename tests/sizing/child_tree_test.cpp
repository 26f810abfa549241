/*
 * Tests scan_child_tree, which sizes each direct child of a folder separately, within a time
 * budget in seconds. The fixture resets the sizing state before each test, so size-cache entries
 * and the thread's partial flag from earlier tests cannot leak in.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sizing/size_cache.hpp"
#include "sizing/sizing.hpp"
#include "testing/fixture_files.hpp"
#include "testing/sizing_state.hpp"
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
  // A folder link to a tree outside; it must be neither listed nor followed.
  std::filesystem::create_directory_symlink(dir / "elsewhere", f / "link");

  // Only app, .hidden and loose.log come back, one file each. node_modules, CloudKit, state.vscdb
  // and the link are all left out.
  const ChildSizes result = scan_child_tree(f, 45);
  std::map<std::string, std::uint64_t> files;
  for (const auto& [path, size] : result.children) {
    EXPECT_EQ(path.parent_path(), f);
    files[path.filename().string()] = size.file_count;
  }
  EXPECT_EQ(files,
            (std::map<std::string, std::uint64_t>{{"app", 1}, {".hidden", 1}, {"loose.log", 1}}));
  EXPECT_FALSE(result.permission_denied);
  EXPECT_FALSE(scan_partial_flag);
}

TEST_F(ScanChildTree, BudgetZeroSizesNothingAndMarksTheThread) {
  TempDir dir;
  write_file(dir / "f/child/x");
  // A zero budget sizes no child and sets the thread's partial flag, so the empty list is marked
  // as incomplete.
  const ChildSizes result = scan_child_tree(dir / "f", 0);
  EXPECT_TRUE(result.children.empty());
  EXPECT_TRUE(scan_partial_flag);
}

TEST_F(ScanChildTree, NonFoldersGiveAnEmptyList) {
  TempDir dir;
  write_file(dir / "file");
  // A plain file and a missing path both give an empty list, and neither is reported as a
  // permission error.
  for (const auto& p : {dir / "file", dir / "absent"}) {
    const ChildSizes result = scan_child_tree(p, 45);
    EXPECT_TRUE(result.children.empty());
    EXPECT_FALSE(result.permission_denied);
  }
}

}  // namespace
}  // namespace bw
