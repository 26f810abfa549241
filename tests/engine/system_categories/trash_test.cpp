#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "process/child_process.hpp"
#include "registry/category_registry.hpp"
#include "registry/category_table.hpp"
#include "sizing/sizing.hpp"
#include "support/system_programs.hpp"
#include "system_categories/system_categories.hpp"
#include "system_categories/system_scans.hpp"
#include "testing/category_fixture.hpp"
#include "testing/private_mounts.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using testing::allocated_bytes;
using testing::ScopedProgram;
using testing::write_file;

constexpr std::string_view kNeedsAccessHint =
    "Trash has items but size needs Full Disk Access (System Settings \u2192 Privacy & "
    "Security).";

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TrashTest : public testing::CategoryTest {
 protected:
  // Finder stands in as a script that notes its arguments and then runs `body`.
  std::filesystem::path finder(std::string_view body) {
    return tool("osascript",
                "printf '%s\\n' \"$@\" > '" + asked_.string() + "'\n" + std::string(body));
  }
  bool finder_asked() const { return std::filesystem::exists(asked_); }
  void forget_finder() { std::filesystem::remove(asked_); }

  std::filesystem::path trash() const { return home_ / ".Trash"; }
  // How many times du was started, from the log each stand-in keeps.
  std::size_t du_runs() const {
    std::ifstream in(du_log_);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  }

  std::filesystem::path asked_ = tools_ / "finder-asked";
  std::filesystem::path du_log_ = tools_ / "du-runs";
};

class Trash : public TrashTest {
 protected:
  // du's figures for the folders in the Trash, chosen by name; it fails for a "broken" one,
  // saying nothing about it, as du does for a folder it cannot read in full.
  ScopedProgram du_{SystemProgram::du, tool("du", R"([ "$1" = -sk ] || exit 9
echo run >> ')" + du_log_.string() + R"('
shift
status=0
for path in "$@"; do
  case "$path" in
    *huge*) printf '18014398509481984\t%s\n' "$path" ;;
    *three*) printf '3\t%s\n' "$path" ;;
    *slow*) exec /bin/sleep 5 ;;
    *broken*) status=1 ;;
    *) printf '0\t%s\n' "$path" ;;
  esac
done
exit $status)")};
};

// The system's du itself, behind a stand-in that notes each run.
class TrashMeasuredByDu : public TrashTest {
 protected:
  std::filesystem::path real_du_ = system_program_path(SystemProgram::du);
  ScopedProgram du_{SystemProgram::du, tool("du", "echo run >> '" + du_log_.string() + "'\nexec '" +
                                                      real_du_.string() + "' \"$@\"")};

  // What measuring each entry on its own gives: du_size of it, at least one file.
  std::pair<std::uint64_t, std::uint64_t> sum_of_entries_alone() {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(trash())) {
      const PathSize size = du_size(entry.path(), 5s);
      bytes += size.bytes;
      files += std::max<std::uint64_t>(size.file_count, 1);
    }
    return {bytes, files};
  }
};

TEST_F(Trash, MeasuresEachEntryAndCountsAtLeastOneFileForIt) {
  ScopedProgram osascript(SystemProgram::osascript, finder("echo 7"));
  const CategoryPtr category = find_category("trash");
  EXPECT_TRUE(category->is_available());
  std::filesystem::create_directories(trash() / "Old Folder");

  std::vector<CatalogItem> items = category->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].path, trash());
  EXPECT_EQ(items[0].id, item_id_for(trash()));
  EXPECT_EQ(items[0].display_name, ".Trash");
  EXPECT_EQ(items[0].category_id, "trash");
  EXPECT_EQ(items[0].tier, Tier::safe);
  EXPECT_EQ(items[0].bytes, 0u);
  EXPECT_EQ(items[0].file_count, 1u);
  EXPECT_EQ(items[0].mtime_ms, std::nullopt);
  EXPECT_FALSE(items[0].selected_by_default);
  EXPECT_EQ(items[0].rebuild_hint, "Empty Trash is a separate, explicit action.");
  EXPECT_EQ(items[0].action_key, std::nullopt);
  EXPECT_FALSE(finder_asked());

  // A file is walked (du is not asked for single files), a folder measured by du.
  write_file(trash() / "a.bin", std::string(8192, 'a'));
  std::filesystem::create_directories(trash() / "three");
  items = category->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, allocated_bytes(trash() / "a.bin") + 3 * 1024);
  EXPECT_EQ(items[0].file_count, 3u);

  // Totals saturate instead of wrapping.
  std::filesystem::create_directories(trash() / "huge1");
  std::filesystem::create_directories(trash() / "huge2");
  items = category->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(items[0].file_count, 5u);
  EXPECT_FALSE(finder_asked());
  EXPECT_FALSE(testing::partial_flag());
}

// du measures many entries in one run; an entry it cannot measure in full is measured alone, as
// du_size measures it (walked, its files counted), and the others keep du's figures.
TEST_F(Trash, AnEntryDuFailsOnIsWalkedAloneAndTheOthersKeepDusFigures) {
  ScopedProgram osascript(SystemProgram::osascript, finder("echo 7"));
  for (int i = 0; i < 40; ++i)
    std::filesystem::create_directories(trash() / ("three" + std::to_string(i)));
  write_file(trash() / "broken" / "one.bin", std::string(5000, 'b'));
  write_file(trash() / "broken" / "two.bin", std::string(9000, 'b'));
  const std::vector<CatalogItem> items = scan_trash(category_row("trash"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, 40u * 3 * 1024 + allocated_bytes(trash() / "broken" / "one.bin") +
                                allocated_bytes(trash() / "broken" / "two.bin"));
  EXPECT_EQ(items[0].file_count, 40u + 2);
  EXPECT_FALSE(testing::partial_flag());
  EXPECT_LT(du_runs(), 41u / 2);
}

// A Trash of tens of thousands of entries, such as a moved cache folder's children: measured in
// full, with the figure of each entry measured alone, by one du run for hundreds of entries.
TEST_F(TrashMeasuredByDu, TensOfThousandsOfEntriesTakeAFewRunsAndGiveTheSumOfEachAlone) {
  constexpr std::size_t kEntries = 20000;
  for (std::size_t i = 0; i < kEntries; ++i) {
    write_file(trash() / ("com.example.cache" + std::to_string(i)) / "data", std::string(100, 'c'));
  }
  const PathSize one = du_size(trash() / "com.example.cache0", 5s);
  ASSERT_GT(one.bytes, 0u);
  std::filesystem::remove(du_log_);

  const std::vector<CatalogItem> items = scan_trash(category_row("trash"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, kEntries * one.bytes);
  EXPECT_EQ(items[0].file_count, kEntries);
  EXPECT_FALSE(testing::partial_flag());
  EXPECT_LE(du_runs(), kEntries / 100);
}

TEST_F(TrashMeasuredByDu, EveryKindOfEntryGivesTheSumOfEachMeasuredAlone) {
  namespace fs = std::filesystem;
  for (int i = 0; i < 600; ++i) {
    write_file(trash() / ("small " + std::to_string(i)) / "f",
               std::string(static_cast<std::size_t>(i) * 37, 's'));
  }
  write_file(trash() / "project" / "src" / "deep" / "main.c", std::string(70000, 'm'));
  write_file(trash() / "project" / ".hidden", std::string(9000, 'h'));
  write_file(trash() / "project" / "node_modules" / "dep.js", std::string(12000, 'n'));
  fs::create_directories(trash() / "empty folder");
  write_file(trash() / "loose.bin", std::string(10000, 'l'));
  write_file(trash() / "empty.txt");
  fs::create_directory_symlink(trash() / "project", trash() / "link to project");
  fs::create_symlink(trash() / "nowhere", trash() / "dangling");
  write_file(trash() / "two\nlines" / "f", std::string(3000, 't'));
  write_file(trash() / "tab\tand  spaces" / "f", std::string(3000, 't'));
  write_file(trash() / "caf\xe9" / "f", std::string(3000, 'c'));
  write_file(trash() / "--help" / "f", std::string(3000, 'h'));
  write_file(trash() / "linked" / "a", std::string(20000, 'a'));
  fs::create_hard_link(trash() / "linked" / "a", trash() / "linked" / "b");
  ASSERT_EQ(::mkfifo((trash() / "fifo").c_str(), 0600), 0);
  const auto [bytes, files] = sum_of_entries_alone();
  std::filesystem::remove(du_log_);

  const std::vector<CatalogItem> items = scan_trash(category_row("trash"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, bytes);
  EXPECT_EQ(items[0].file_count, files);
  EXPECT_EQ(files, 612u);
  EXPECT_FALSE(testing::partial_flag());
  EXPECT_LE(du_runs(), 6u);
}

// What another file system mounted inside a Trash entry holds is not the Trash's to count: the
// entry is measured as du_size measures it, leaving the mount out.
TEST_F(TrashMeasuredByDu, WhatIsMountedInsideAnEntryIsNotCounted) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  testing::TempDir outside;
  write_file(outside / "share" / "photo.jpg", std::string(500000, 'p'));
  for (int i = 0; i < 20; ++i) {
    write_file(trash() / ("folder " + std::to_string(i)) / "f", std::string(1000, 'f'));
  }
  write_file(trash() / "old" / "own.bin", std::string(10000, 'o'));
  std::filesystem::create_directories(trash() / "old" / "mnt");
  const testing::BindMount mount(outside / "share", trash() / "old" / "mnt");
  ASSERT_EQ(mount.error(), "");
  const auto [bytes, files] = sum_of_entries_alone();
  ASSERT_LT(bytes, allocated_bytes(outside / "share" / "photo.jpg"));

  const std::vector<CatalogItem> items = scan_trash(category_row("trash"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, bytes);
  EXPECT_EQ(items[0].file_count, files);
}

// The measure ends within its limit, well inside the category's budget, so a Trash cut short
// still reports every entry: entries not measured in time add no bytes, one file each.
TEST_F(Trash, EntriesNotMeasuredInTimeStillCountAsOneFileEach) {
  ScopedProgram osascript(SystemProgram::osascript, finder("echo 7"));
  std::filesystem::create_directories(trash() / "slow");
  std::filesystem::create_directories(trash() / "three");
  write_file(trash() / "a.bin", std::string(8192, 'a'));
  const std::vector<CatalogItem> items = scan_trash(category_row("trash"), 300ms);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, allocated_bytes(trash() / "a.bin"));
  EXPECT_EQ(items[0].file_count, 3u);
  EXPECT_TRUE(testing::partial_flag());
  EXPECT_FALSE(finder_asked());
  EXPECT_LT(kTrashMeasureLimit.count(), category_row("trash").time_budget_secs);
}

TEST_F(Trash, AReadableEmptyTrashTakesFindersCount) {
  ScopedProgram osascript(SystemProgram::osascript, finder("echo 3"));
  std::filesystem::create_directories(trash());
  const std::vector<CatalogItem> items = find_category("trash")->scan();
  ASSERT_EQ(items.size(), 1u);
  const CatalogItem& item = items[0];
  EXPECT_EQ(item.display_name, "Trash (3 items)");
  EXPECT_EQ(item.path, trash());
  EXPECT_EQ(item.id, item_id_for(trash()));
  EXPECT_EQ(item.bytes, 0u);
  EXPECT_EQ(item.file_count, 3u);
  EXPECT_EQ(item.mtime_ms, std::nullopt);
  EXPECT_EQ(item.tier, Tier::safe);
  EXPECT_FALSE(item.selected_by_default);
  EXPECT_EQ(item.action_key, "trash:needs_fda");
  ASSERT_TRUE(item.rebuild_hint.has_value());
  EXPECT_EQ(*item.rebuild_hint, kNeedsAccessHint);
  EXPECT_EQ(item.rebuild_hint->size(), 89u);
  // Two arguments: the flag and the script line, quotes and all.
  EXPECT_EQ(read_text(asked_), "-e\ntell application \"Finder\" to get count of items in trash\n");
  EXPECT_EQ(kFinderTrashCountScript.size(), 56u);
}

TEST_F(Trash, WithoutAFolderOnlyAPositiveCountFromFinderGivesAnItem) {
  struct Case {
    std::string body;
    std::optional<std::uint64_t> count;
  };
  const Case cases[] = {
      {"echo 3", 3},
      {"echo '  +5'", 5},
      {"printf '\\n 12 \\n'", 12},
      {"echo 18446744073709551615", 18446744073709551615u},
      {"echo 0", std::nullopt},
      {"echo", std::nullopt},
      {"echo abc", std::nullopt},
      {"echo -3", std::nullopt},
      {"echo '++3'", std::nullopt},
      {"echo 3 items", std::nullopt},
      {"echo 18446744073709551616", std::nullopt},
      {"echo 4; exit 1", std::nullopt},
      {"kill -9 $$", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedProgram osascript(SystemProgram::osascript, finder(c.body));
    const std::vector<CatalogItem> items = scan_trash(category_row("trash"));
    if (!c.count) {
      EXPECT_TRUE(items.empty()) << c.body;
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << c.body;
    EXPECT_EQ(items[0].file_count, *c.count) << c.body;
    EXPECT_EQ(items[0].display_name, "Trash (" + std::to_string(*c.count) + " items)");
  }
  // No osascript at all, as on this platform.
  ScopedProgram missing(SystemProgram::osascript, tools_ / "no-such-program");
  EXPECT_TRUE(scan_trash(category_row("trash")).empty());
  EXPECT_TRUE(find_category("trash")->is_available());
}

TEST_F(Trash, AFileInPlaceOfTheFolderIsLeftToFinder) {
  ScopedProgram osascript(SystemProgram::osascript, finder("echo 2"));
  write_file(trash(), std::string(4096, 't'));
  const std::vector<CatalogItem> items = scan_trash(category_row("trash"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].action_key, "trash:needs_fda");
  EXPECT_EQ(items[0].file_count, 2u);
}

// A Trash that is a link is not listed through it: the target's entries are not the Trash.
TEST_F(Trash, ALinkInPlaceOfTheFolderIsNotListedThrough) {
  ScopedProgram osascript(SystemProgram::osascript, finder("echo 0"));
  testing::TempDir elsewhere;
  std::filesystem::create_directories(elsewhere / "three");
  write_file(elsewhere / "a.bin", std::string(8192, 'a'));
  std::filesystem::create_directory_symlink(elsewhere.path(), trash());
  EXPECT_TRUE(scan_trash(category_row("trash")).empty());
  EXPECT_TRUE(finder_asked());
}

// Root lists any folder, so an unlistable Trash is only real for an unprivileged user: as root
// the scan runs in a child process that drops to one.
TEST_F(Trash, AnUnlistableTrashIsDescribedByFinderAlone) {
  namespace fs = std::filesystem;
  const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(home_.path(), reachable);
  fs::permissions(tools_.path(), reachable);
  write_file(trash() / "secret.bin", std::string(4096, 's'));
  fs::permissions(trash(), fs::perms::none);

  struct Case {
    std::string body;
    std::optional<std::uint64_t> count;
  };
  const Case cases[] = {{"echo 0", std::nullopt}, {"exit 1", std::nullopt}, {"echo 2", 2}};
  for (const Case& c : cases) {
    // The unprivileged user cannot write a note of its arguments; the script only answers.
    const fs::path script = tool("finder-" + std::to_string(&c - cases), c.body);
    nlohmann::ordered_json out;
    if (geteuid() == 0) {
      const auto child =
          run_process({TRASH_SCAN_AS_USER_PATH, {"65534", "65534", script.string()}});
      ASSERT_TRUE(child.has_value());
      if (child->status.code == 3) GTEST_SKIP() << "cannot drop to an unprivileged user here";
      ASSERT_TRUE(child->status.success()) << "exit " << child->status.code.value_or(-1);
      out = nlohmann::ordered_json::parse(child->stdout_text);
    } else {
      ScopedProgram osascript(SystemProgram::osascript, script);
      const CategoryPtr category = find_category("trash");
      out["available"] = category->is_available();
      out["items"] = nlohmann::ordered_json::array();
      for (const CatalogItem& item : category->scan()) {
        out["items"].push_back(catalog_item_json(item));
      }
    }
    EXPECT_EQ(out["available"], true) << c.body;
    if (!c.count) {
      EXPECT_TRUE(out["items"].empty()) << c.body << ": " << out.dump();
      continue;
    }
    ASSERT_EQ(out["items"].size(), 1u) << out.dump();
    const nlohmann::ordered_json& item = out["items"][0];
    EXPECT_EQ(item["display_name"], "Trash (2 items)");
    EXPECT_EQ(item["bytes"], 0);
    EXPECT_EQ(item["file_count"], 2);
    EXPECT_EQ(item["action_key"], "trash:needs_fda");
    EXPECT_EQ(item["path"], trash().string());
    EXPECT_EQ(item["rebuild_hint"], kNeedsAccessHint);
  }
}

}  // namespace
}  // namespace bw
