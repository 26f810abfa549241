#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "process/child_process.hpp"
#include "registry/category_registry.hpp"
#include "registry/category_table.hpp"
#include "system_categories/system_categories.hpp"
#include "system_categories/system_scans.hpp"
#include "testing/category_fixture.hpp"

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

class Trash : public testing::CategoryTest {
 protected:
  // Finder stands in as a script that notes its arguments and then runs `body`.
  std::filesystem::path finder(std::string_view body) {
    return tool("osascript",
                "printf '%s\\n' \"$@\" > '" + asked_.string() + "'\n" + std::string(body));
  }
  bool finder_asked() const { return std::filesystem::exists(asked_); }
  void forget_finder() { std::filesystem::remove(asked_); }

  std::filesystem::path trash() const { return home_ / ".Trash"; }

  std::filesystem::path asked_ = tools_ / "finder-asked";
  // du's figures for the folders in the Trash, chosen by name.
  ScopedProgram du_{SystemProgram::du, tool("du", R"([ "$1" = -sk ] || exit 9
case "$2" in
  *huge*) printf '18014398509481984\t%s\n' "$2" ;;
  *three*) printf '3\t%s\n' "$2" ;;
  *slow*) exec /bin/sleep 5 ;;
  *) printf '0\t%s\n' "$2" ;;
esac)")};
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

TEST_F(Trash, AnEntryThatRunsOutOfTimeStillCountsAsOneFile) {
  ScopedProgram osascript(SystemProgram::osascript, finder("echo 7"));
  std::filesystem::create_directories(trash() / "slow");
  const std::vector<CatalogItem> items = scan_trash(category_row("trash"), 100ms);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, 0u);
  EXPECT_EQ(items[0].file_count, 1u);
  EXPECT_TRUE(testing::partial_flag());
  EXPECT_FALSE(finder_asked());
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
