// A module cache of read-only folders (0555, files 0444), cleaned by its owner as an ordinary
// user: both modes take it whole, the Trash is emptied of it, and what cannot go (another
// owner's folder, a protected place) stays while the rest goes, the freed figure what left.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "clean/item_action.hpp"
#include "platform/trash.hpp"
#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"
#include "system/trash_emptying.hpp"
#include "testing/fixture_files.hpp"
#include "testing/ordinary_user.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

std::string outcome_text(const ItemActionResult& result) {
  if (result) return "done " + std::to_string(*result);
  const ItemSkip& skip = result.error();
  return (skip.partly ? "partly " + std::to_string(skip.freed_bytes) + ": " : "skipped: ") +
         skip.reason;
}

// Empties the Trash and tells whether what it freed is what left the disk.
std::string emptied_text() {
  const std::uint64_t before = testing::tree_allocated_bytes(trash_dir());
  const CleanResult result = empty_trash_directly(trash_dir());
  const std::uint64_t left = before - testing::tree_allocated_bytes(trash_dir());
  std::string text =
      "emptied " + std::to_string(result.freed_bytes) + " of " + std::to_string(left);
  if (result.freed_bytes == left) text = "emptied what left";
  for (const SkipReason& skip : result.skipped) text += "; stayed " + skip.reason;
  for (const PartlyCleaned& partly : result.partly_cleaned)
    text += "; partly emptied: " + partly.reason;
  return text;
}

class ReadOnlyCache : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the home to an ordinary user";
  }

  // The cache measured as its category measures it, under this home's policy, then the home
  // handed to the ordinary user.
  CatalogItem scanned(const fs::path& cache) {
    CatalogItem item;
    item.id = "go";
    item.category_id = "pkg_go";
    item.path = cache;
    const PathSize size = removable_du_size(cache, std::chrono::seconds(30), policy);
    item.bytes = size.bytes;
    item.file_count = size.file_count;
    record_places(item);
    testing::give_tree_to(home.path(), testing::kOrdinaryUser);
    return item;
  }

  // Cleans the item as the ordinary user; in trash mode the Trash is emptied afterwards.
  std::string clean_as_user(const CatalogItem& item, CleanMode mode) {
    const auto text = testing::run_as_user(testing::kOrdinaryUser, [&] {
      std::string out = outcome_text(act_on_item(item, mode, policy));
      if (mode == CleanMode::trash) out += " | " + emptied_text();
      return out;
    });
    return text.value_or("(the child failed)");
  }

  TempHome home;
  ProtectedPolicy policy{home.path().string()};
  const fs::path mod = home / "go/pkg/mod";
};

TEST_F(ReadOnlyCache, GoesWholeInBothModesAndLeavesTheTrashEmpty) {
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    testing::write_read_only_module_cache(mod);
    const CatalogItem item = scanned(mod);
    const std::uint64_t before = testing::tree_allocated_bytes(mod);
    ASSERT_EQ(item.bytes, before);
    const std::string outcome = clean_as_user(item, mode);
    if (mode == CleanMode::trash) {
      EXPECT_EQ(outcome, "done " + std::to_string(before) + " | emptied what left");
      EXPECT_TRUE(fs::is_empty(home / ".Trash"));
    } else {
      EXPECT_EQ(outcome, "done " + std::to_string(before));
    }
    EXPECT_FALSE(fs::exists(mod));
  }
}

// A module carrying an editor's settings and a folder of another owner inside the cache: the
// settings stay (with the folders leading to them) and everything else goes, in both modes. The
// other owner's folder cannot be emptied: the permanent delete leaves it and names it; a move
// takes it along inside its folder, and Empty Trash then leaves it and names it.
TEST_F(ReadOnlyCache, WhatCannotGoStaysAndTheRestGoes) {
  const fs::path module = mod / "github.com/acme/widget@v1.2.0";
  const fs::path theirs = mod / "shared/theirs";
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    write_file(module / ".vscode/settings.json", "{}");
    testing::write_read_only_module_cache(mod);
    write_file(theirs / "kept.bin", std::string(5000, 'k'));
    const CatalogItem item = scanned(mod);
    testing::give_tree_to(theirs, testing::kOtherUser);
    const std::uint64_t before = testing::tree_allocated_bytes(mod);
    const fs::path real = fs::canonical(mod);

    const std::string outcome = clean_as_user(item, mode);
    const std::uint64_t went = before - testing::tree_allocated_bytes(mod);
    if (mode == CleanMode::trash) {
      EXPECT_EQ(went, item.bytes);
      EXPECT_EQ(outcome,
                "partly " + std::to_string(went) +
                    ": kept 1 protected place inside it, the first: " +
                    (module / ".vscode/settings.json").string() +
                    " | emptied what left; partly emptied: 1 entry could not be removed, the "
                    "first: " +
                    (fs::canonical(home / ".Trash") / "mod/shared/theirs").string() +
                    " (Permission denied)");
      EXPECT_TRUE(fs::exists(home / ".Trash/mod/shared/theirs/kept.bin"));
      EXPECT_FALSE(fs::exists(theirs));
    } else {
      EXPECT_EQ(outcome, "partly " + std::to_string(went) +
                             ": skipped locked/busy: 1 entry could not be removed, the first: " +
                             (real / "shared/theirs").string() + " (Permission denied)");
      EXPECT_TRUE(fs::exists(theirs / "kept.bin"));
    }
    EXPECT_TRUE(fs::exists(module / ".vscode/settings.json"));
    EXPECT_FALSE(fs::exists(module / "go.mod"));
    EXPECT_FALSE(fs::exists(module / "internal"));
    EXPECT_FALSE(fs::exists(mod / "golang.org"));
    EXPECT_FALSE(fs::exists(mod / "cache"));
    testing::remove_temp_tree(mod);
    testing::remove_temp_tree(home / ".Trash");
  }
}

}  // namespace
}  // namespace bw
