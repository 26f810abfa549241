// What a scan recorded stays what the clean acts on: a rescan or an opened folder after a folder
// above was swapped for a link never leads the clean outside, and an application's leftovers
// item is its support files, never the installed application.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/commands/recording_bridge.hpp"
#include "removal/anchored_path.hpp"
#include "storage/whole_file.hpp"
#include "testing/catalog_fixture.hpp"
#include "testing/fake_category.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::event_payloads;
using testing::write_file;

// A home whose one category finds what the test puts in `found`, with the commands on it.
class ScannedHome : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::TempDir outside;
  std::vector<CatalogItem> found;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(
      Settings{}, AppState::Sources{[this] {
                                      auto caches = std::make_unique<testing::FakeCategory>();
                                      caches->id_text = "user_caches";
                                      caches->name_text = "User Caches";
                                      caches->items = found;
                                      std::vector<CategoryPtr> out;
                                      out.push_back(std::move(caches));
                                      return out;
                                    },
                                    utc_now});
  testing::CommandFixture fixture{state};

  Json call(const std::string& command, const Json& args) {
    const auto answer = fixture.call(command, args.dump());
    EXPECT_TRUE(answer);
    if (!answer) return Json();
    return answer->ok ? Json::parse(*answer->ok) : Json{{"error", *answer->error}};
  }
  // A full scan, as the page starts it, to its end.
  void scan() {
    ASSERT_FALSE(call("scan_disk", Json::object()).contains("error"));
    ASSERT_TRUE(fixture.emitter->wait_for("scan:done"));
    wait_for_no_job();
  }
  // Previews and cleans the ids; the "clean:done" payload.
  Json clean(const std::vector<std::string>& ids, const std::string& mode) {
    const Json shown = call("preview_clean", Json{{"itemIds", ids}});
    EXPECT_FALSE(shown.contains("error")) << shown.dump();
    const Json started = call(
        "run_clean",
        Json{{"itemIds", ids}, {"mode", mode}, {"confirmToken", shown.value("confirm_token", "")}});
    EXPECT_FALSE(started.contains("error")) << started.dump();
    EXPECT_TRUE(fixture.emitter->wait_for("clean:done"));
    wait_for_no_job();
    return event_payloads(fixture.emitter->events(), "clean:done").at(0);
  }
  void wait_for_no_job() {
    for (int i = 0; i < 1000 && state->jobs->current_job_id(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string text_of(const fs::path& path) { return read_whole_file(path).value_or("gone"); }
};

enum class Swapped { caches, library };
enum class Drill { rescan, listing };

// Scan; swap HOME/Library/Caches (or HOME/Library) for a link to an outside folder that holds a
// look-alike of the item; rescan the item or open it; then clean it and whatever the listing
// offered. The outside folder is never touched and the item is skipped as changed.
class SwapAfterScan
    : public ScannedHome,
      public ::testing::WithParamInterface<std::tuple<Swapped, Drill, std::string>> {};

TEST_P(SwapAfterScan, NothingOutsideIsTouched) {
  const auto [swapped, drill, mode] = GetParam();
  const fs::path item_path = home / "Library/Caches/victim";
  write_file(item_path / "data/f", "scanned");
  found = {testing::item_at("user_caches", item_path, 5000)};
  scan();

  const fs::path moved_away =
      swapped == Swapped::caches ? home / "Library/Caches" : home / "Library";
  const fs::path decoy_root = outside / "decoy";
  const fs::path decoy =
      swapped == Swapped::caches ? decoy_root / "victim" : decoy_root / "Caches/victim";
  write_file(decoy / "data/f", "outside");
  fs::rename(moved_away, home / "moved-away");
  fs::create_directory_symlink(decoy_root, moved_away);

  const std::string id = found[0].id;
  std::vector<std::string> ids = {id};
  if (drill == Drill::rescan) {
    EXPECT_EQ(call("scan_item", Json{{"itemId", id}}),
              (Json{{"error", std::string(kChangedSinceScan)}}));
  } else {
    const Json page = call("list_item_children", Json{{"itemId", id}});
    EXPECT_EQ(page, (Json{{"error", std::string(kChangedSinceScan)}}));
    for (const Json& child : page.value("items", Json::array())) ids.push_back(child["id"]);
  }
  EXPECT_EQ(state->catalog.lock()->at("user_caches").at(0).bytes, 5000u);

  const Json done = clean(ids, mode);
  EXPECT_EQ(text_of(decoy / "data/f"), "outside");
  EXPECT_EQ(
      text_of(home / "moved-away" / (swapped == Swapped::caches ? "" : "Caches") / "victim/data/f"),
      "scanned");
  EXPECT_EQ(done["freed_bytes"], 0u);
  ASSERT_EQ(done["skipped"].size(), ids.size());
  EXPECT_EQ(done["skipped"][0]["reason"], std::string(kChangedSinceScan));
  EXPECT_FALSE(fs::exists(home / ".Trash") && !fs::is_empty(home / ".Trash"));
}

INSTANTIATE_TEST_SUITE_P(BothSwaps, SwapAfterScan,
                         ::testing::Combine(::testing::Values(Swapped::caches, Swapped::library),
                                            ::testing::Values(Drill::rescan, Drill::listing),
                                            ::testing::Values("trash", "permanent")));

// With nothing swapped, a rescan and an opened folder keep the place the scan recorded, so
// their items are cleaned as usual.
TEST_F(ScannedHome, UnchangedItemsRescanListAndClean) {
  const fs::path item_path = home / "Library/Caches/app";
  write_file(item_path / "a/f", std::string(5000, 'a'));
  write_file(item_path / "b", std::string(3000, 'b'));
  found = {testing::item_at("user_caches", item_path, 1)};
  scan();
  const Json rescan = call("scan_item", Json{{"itemId", found[0].id}});
  ASSERT_FALSE(rescan.contains("error")) << rescan.dump();
  EXPECT_GE(rescan["item"]["bytes"].get<std::uint64_t>(), 8000u);
  const Json page = call("list_item_children", Json{{"itemId", found[0].id}});
  ASSERT_EQ(page.value("total", 0u), 2u) << page.dump();
  std::vector<std::string> ids;
  for (const Json& child : page["items"]) ids.push_back(child["id"]);
  const Json done = clean(ids, "permanent");
  EXPECT_TRUE(done["skipped"].empty()) << done.dump();
  EXPECT_TRUE(fs::is_empty(item_path));
}

// An application's support files, as the leftovers scan lists them: the item names the
// installed bundle, its action key the support paths.
class Leftovers : public ScannedHome, public ::testing::WithParamInterface<std::string> {
 protected:
  fs::path bundle = home / "Applications/Chat.app";
  fs::path caches = home / "Library/Caches/com.example.chat";
  fs::path prefs = home / "Library/Preferences/com.example.chat.plist";

  void SetUp() override {
    write_file(bundle / "Contents/Info.plist", "com.example.chat\n");
    write_file(bundle / "Contents/MacOS/chat", std::string(1 << 20, 'x'));
    write_file(caches / "cache.db", std::string(6000, 'c'));
    write_file(prefs, std::string(100, 'p'));
    CatalogItem item = testing::item_at("user_caches", bundle, 8192);
    item.display_name = "Chat (+ leftovers)";
    item.file_count = 2;
    item.action_key = "app_leftovers:" + caches.string() + "\n" + prefs.string();
    found = {item};
    scan();
  }
  const std::string& id() const { return found[0].id; }
  void expect_bundle_intact() {
    EXPECT_EQ(text_of(bundle / "Contents/Info.plist"), "com.example.chat\n");
    EXPECT_EQ(fs::file_size(bundle / "Contents/MacOS/chat"), 1u << 20);
  }
};

// Its children are its support paths, its rescan measures them, and a clean of the children
// removes them and leaves the application alone.
TEST_P(Leftovers, ChildrenRescanAndCleanStayOutOfTheBundle) {
  const Json page = call("list_item_children", Json{{"itemId", id()}});
  ASSERT_FALSE(page.contains("error")) << page.dump();
  std::vector<std::string> paths;
  std::vector<std::string> ids;
  for (const Json& child : page["items"]) {
    paths.push_back(child["path"]);
    ids.push_back(child["id"]);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{caches.string(), prefs.string()}));

  const Json rescan = call("scan_item", Json{{"itemId", id()}});
  ASSERT_FALSE(rescan.contains("error")) << rescan.dump();
  const std::uint64_t bytes = rescan["item"]["bytes"];
  EXPECT_GE(bytes, testing::allocated_bytes(caches / "cache.db") + testing::allocated_bytes(prefs));
  EXPECT_LT(bytes, 1u << 20) << "the bundle was measured";
  EXPECT_EQ(rescan["item"]["file_count"], 2u);
  EXPECT_EQ(rescan["item"]["action_key"], found[0].action_key.value());

  const Json done = clean(ids, GetParam());
  EXPECT_TRUE(done["skipped"].empty()) << done.dump();
  EXPECT_FALSE(fs::exists(caches));
  EXPECT_FALSE(fs::exists(prefs));
  expect_bundle_intact();
}

// A support folder swapped after the scan for a link the file system gave the folder's old
// inode number is passed over; the other support file still goes.
TEST_P(Leftovers, ASupportFolderNowALinkIsPassedOver) {
  write_file(outside / "target/keep", "outside");
  fs::remove_all(caches);
  fs::create_directory_symlink(outside / "target", caches);
  struct stat link {};
  ASSERT_EQ(::lstat(caches.c_str(), &link), 0);
  {
    // As if the inode number came back: the record names the link's number.
    auto catalog = state->catalog.lock();
    std::optional<ObjectPlace>& place = catalog->at("user_caches").at(0).listed_places.at(0);
    ASSERT_TRUE(place);
    place->device = static_cast<std::uint64_t>(link.st_dev);
    place->inode = static_cast<std::uint64_t>(link.st_ino);
  }
  const Json done = clean({id()}, GetParam());
  EXPECT_TRUE(fs::is_symlink(caches));
  EXPECT_EQ(text_of(outside / "target/keep"), "outside");
  EXPECT_FALSE(fs::exists(prefs));
  EXPECT_TRUE(done["skipped"].empty()) << done.dump();
  EXPECT_FALSE(fs::exists(home / ".Trash/com.example.chat"));
  expect_bundle_intact();
}

// A support folder that is another one since the scan fails the rescan and the listing, and
// the item keeps what its scan found.
TEST_F(Leftovers, ASupportFolderSwappedFailsTheRescanAndTheListing) {
  write_file(outside / "decoy/cache.db", "outside");
  fs::rename(caches, home / "moved-away");
  fs::create_directory_symlink(outside / "decoy", caches);
  EXPECT_EQ(call("scan_item", Json{{"itemId", id()}}),
            (Json{{"error", std::string(kChangedSinceScan)}}));
  EXPECT_EQ(call("list_item_children", Json{{"itemId", id()}}),
            (Json{{"error", std::string(kChangedSinceScan)}}));
  EXPECT_EQ(state->catalog.lock()->at("user_caches").at(0).bytes, 8192u);
  EXPECT_TRUE(state->preview_catalog.lock()->items.empty());
}

INSTANTIATE_TEST_SUITE_P(BothModes, Leftovers, ::testing::Values("trash", "permanent"));

}  // namespace
}  // namespace bw
