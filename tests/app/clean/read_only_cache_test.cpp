// A module cache of read-only folders (0555, files 0444), cleaned by its owner as an ordinary
// user: both modes take it whole, the Trash is emptied of it, and what cannot go (another
// owner's folder, a protected place) stays while the rest goes, the freed figure what left; a
// cache of the user's own throughout still moves whole.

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

  // The home handed to the ordinary user, then the cache measured as its category measures it
  // there, under this home's policy.
  CatalogItem scanned(const fs::path& cache) {
    testing::give_tree_to(home.path(), testing::kOrdinaryUser);
    return measured_as_user(cache);
  }

  // Measured as the user's own scan measures it, in a child of its own: the walker's threads
  // are then never started in this process, whose forked children would find none.
  CatalogItem measured_as_user(const fs::path& cache) {
    CatalogItem item;
    item.id = "cache";
    item.category_id = "user_caches";
    item.path = cache;
    const auto measured = testing::run_as_user(testing::kOrdinaryUser, [&] {
      const PathSize size = removable_du_size(cache, std::chrono::seconds(30), policy);
      return std::to_string(size.bytes) + " " + std::to_string(size.file_count);
    });
    if (measured) {
      item.bytes = std::stoull(*measured);
      item.file_count = std::stoull(measured->substr(measured->find(' ') + 1));
    }
    record_places(item);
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
// other owner's folder cannot be emptied: both modes leave it where it is and name it, and what
// a move took empties out of the Trash wholly.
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
    const std::string stayed =
        " entry could not be " + std::string(mode == CleanMode::trash ? "moved" : "removed") +
        ", the first: " + (real / "shared/theirs").string() + " (Permission denied)";
    std::string expected = "partly " + std::to_string(went) + ": skipped locked/busy: 1" + stayed;
    if (mode == CleanMode::trash) {
      expected += " | emptied what left";
      EXPECT_TRUE(fs::is_empty(home / ".Trash"));
    }
    EXPECT_EQ(outcome, expected);
    EXPECT_TRUE(fs::exists(theirs / "kept.bin"));
    EXPECT_TRUE(fs::exists(module / ".vscode/settings.json"));
    EXPECT_FALSE(fs::exists(module / "go.mod"));
    EXPECT_FALSE(fs::exists(module / "internal"));
    EXPECT_FALSE(fs::exists(mod / "golang.org"));
    EXPECT_FALSE(fs::exists(mod / "cache"));
    testing::remove_temp_tree(mod);
    testing::remove_temp_tree(home / ".Trash");
  }
}

// A cache holding a folder of root's that the user may not write (listable or not): a move
// leaves that folder, and the cache folder leading to it, where they are and takes the rest as
// one Trash entry, which then empties wholly. Told partly cleaned with what left the disk.
TEST_F(ReadOnlyCache, AnotherOwnersFolderStaysOutOfTheTrash) {
  const fs::path cache = home / "Library/Caches/com.mixed.app";
  const fs::path rootowned = cache / "rootowned";
  for (const mode_t theirs_mode : {mode_t{0755}, mode_t{0700}}) {
    SCOPED_TRACE(theirs_mode);
    write_file(cache / "blob.bin", std::string(40000, 'b'));
    write_file(cache / "sub/part.bin", std::string(20000, 'p'));
    write_file(rootowned / "theirs.bin", std::string(30000, 'r'));
    testing::give_tree_to(home.path(), testing::kOrdinaryUser);
    testing::give_tree_to(rootowned, 0);
    fs::permissions(rootowned, static_cast<fs::perms>(theirs_mode));
    // A folder the user may not list shows nothing of what it holds, to the scan and the clean.
    const CatalogItem item = measured_as_user(cache);
    ASSERT_GT(item.bytes, 0U);
    const std::uint64_t before = testing::tree_allocated_bytes(cache);

    const std::string outcome = clean_as_user(item, CleanMode::trash);
    const std::uint64_t went = before - testing::tree_allocated_bytes(cache);
    // A folder the user may not list leaves the scan to count files alone: the figure freed is
    // then the scan's own, as nothing the user can count stayed.
    const std::uint64_t freed = theirs_mode == 0755 ? went : item.bytes;
    EXPECT_EQ(outcome, "partly " + std::to_string(freed) +
                           ": skipped locked/busy: 1 entry could not be moved, the first: " +
                           fs::canonical(rootowned).string() +
                           " (Permission denied) | emptied what left");
    EXPECT_TRUE(fs::exists(rootowned / "theirs.bin"));
    EXPECT_FALSE(fs::exists(cache / "blob.bin"));
    EXPECT_FALSE(fs::exists(cache / "sub"));
    EXPECT_TRUE(fs::is_empty(home / ".Trash"));
    testing::remove_temp_tree(cache);
  }
}

// An ordinary cache, the user's own throughout, still moves whole as one entry.
TEST_F(ReadOnlyCache, AnOrdinaryCacheMovesWhole) {
  const fs::path cache = home / "Library/Caches/com.plain.app";
  write_file(cache / "blob.bin", std::string(40000, 'b'));
  write_file(cache / "sub/part.bin", std::string(20000, 'p'));
  const CatalogItem item = scanned(cache);
  const auto moved = testing::run_as_user(testing::kOrdinaryUser, [&] {
    return outcome_text(act_on_item(item, CleanMode::trash, policy));
  });
  EXPECT_EQ(moved, "done " + std::to_string(item.bytes));
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(fs::exists(home / ".Trash/com.plain.app/sub/part.bin"));
}

}  // namespace
}  // namespace bw
