// The scan commands through the dispatcher, on categories the test controls: budgets, permits,
// cancellation, the tier switches, one category again and one item again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/recording_bridge.hpp"
#include "process/child_process.hpp"
#include "runtime/semaphore.hpp"
#include "scan/item_rescan.hpp"
#include "testing/catalog_fixture.hpp"
#include "testing/fake_category.hpp"
#include "testing/fixture_files.hpp"
#include "testing/process_probe.hpp"
#include "testing/starved_child.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::event_payloads;
using testing::FakeCategory;
using testing::item_at;
using testing::RecordingEmitter;

// A gate a category's scan waits at until the test opens it (or a minute passes, so a broken
// run ends instead of hanging).
class Gate {
 public:
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, std::chrono::minutes(1), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

std::unique_ptr<FakeCategory> fake(std::string id, Tier tier = Tier::safe) {
  auto category = std::make_unique<FakeCategory>();
  category->id_text = id;
  category->name_text = "Name of " + id;
  category->tier_value = tier;
  category->hint = "hint of " + id;
  return category;
}

// The final "scan:category" payloads (every status but "scanning"), in the order sent.
std::vector<Json> finals(const RecordingEmitter::Events& events) {
  std::vector<Json> out;
  for (Json& summary : event_payloads(events, "scan:category")) {
    if (summary["status"] != "scanning") out.push_back(std::move(summary));
  }
  return out;
}

Json zero_totals() {
  return Json{{"safe", 0}, {"rebuildable", 0}, {"optional", 0}, {"dangerous", 0}};
}

class ScanCommands : public ::testing::Test {
 protected:
  testing::TempHome home;
  // Each scan builds its categories afresh from here.
  std::function<std::vector<CategoryPtr>()> categories = [] { return std::vector<CategoryPtr>{}; };
  std::shared_ptr<AppState> state = std::make_shared<AppState>(
      Settings{}, AppState::Sources{[this] { return categories(); }, utc_now});
  testing::CommandFixture fixture{state};

  std::string start(const std::string& command, const Json& args = Json::object()) {
    const auto answer = fixture.call(command, args.dump());
    EXPECT_TRUE(answer && answer->ok) << command << ": " << (answer ? *answer->error : "");
    return answer && answer->ok ? Json::parse(*answer->ok)["job_id"].get<std::string>() : "";
  }
  std::string error_of(const std::string& command, const Json& args) {
    const auto answer = fixture.call(command, args.dump());
    EXPECT_TRUE(answer && answer->error) << command << ": " << (answer ? *answer->ok : "");
    return answer && answer->error ? *answer->error : "";
  }
  RecordingEmitter::Events wait_for_done() {
    EXPECT_TRUE(fixture.emitter->wait_for("scan:done"));
    // The job ends right after "scan:done".
    for (int i = 0; i < 1000 && state->jobs->current_job_id(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fixture.emitter->events();
  }
  std::size_t catalog_size(const std::string& id) {
    auto catalog = state->catalog.lock();
    const auto entry = catalog->find(id);
    return entry == catalog->end() ? std::string::npos : entry->second.size();
  }
};

// With every permit taken by categories stuck past their budgets, the next category waits: a
// late scan keeps its permit until it ends, and its result is dropped. Which categories win the
// permits is up to the run time, so the test lets one more slow category wait than there are
// permits and checks by what each category recorded.
TEST_F(ScanCommands, CategoryPastItsBudgetIsAnErrorAndKeepsItsPermit) {
  const std::size_t permits = scan_permit_count();
  auto gate = std::make_shared<Gate>();
  auto started_mutex = std::make_shared<std::mutex>();
  auto started = std::make_shared<std::set<std::string>>();
  // One per category, expired once the category is gone, which is at the end of its scan job.
  std::vector<std::weak_ptr<const int>> categories_alive;
  categories = [&] {
    std::vector<CategoryPtr> out;
    for (std::size_t i = 0; i <= permits; ++i) {
      const std::string id = "slow" + std::to_string(i);
      auto slow = fake(id);
      slow->budget_secs = 1;
      fs::create_directories(home / id);
      slow->items = {item_at(id, home / id, 100)};
      auto alive = std::make_shared<const int>(0);
      categories_alive.push_back(alive);
      slow->on_scan = [gate, started_mutex, started, id, alive] {
        (void)alive;
        {
          const std::lock_guard lock(*started_mutex);
          started->insert(id);
        }
        gate->wait();
      };
      out.push_back(std::move(slow));
    }
    return out;
  };
  start("scan_disk");
  ASSERT_TRUE(fixture.emitter->wait_until(
      [&](const RecordingEmitter::Events& events) { return finals(events).size() == permits; }));
  std::set<std::string> late;
  for (const Json& summary : finals(fixture.emitter->events())) {
    EXPECT_EQ(summary["status"], "error") << summary;
    EXPECT_EQ(summary["bytes"], 0u);
    EXPECT_EQ(summary["mtime_ms"], nullptr);
    EXPECT_EQ(summary["rebuild_hint"], "hint of " + summary["category_id"].get<std::string>());
    late.insert(summary["category_id"].get<std::string>());
  }
  {
    // Every permit is held by a late scan, so nothing else may have started.
    const std::lock_guard lock(*started_mutex);
    EXPECT_EQ(*started, late) << "a category started while every permit was held";
  }

  gate->open();
  const auto events = wait_for_done();
  const std::vector<Json> done = finals(events);
  ASSERT_EQ(done.size(), permits + 1);
  const std::string leftover = done.back()["category_id"].get<std::string>();
  EXPECT_EQ(late.count(leftover), 0u);
  EXPECT_EQ(done.back()["status"], "ready");
  const Json scan_done = event_payloads(events, "scan:done").at(0);
  EXPECT_EQ(scan_done["totals_by_tier"],
            (Json{{"safe", 100}, {"rebuildable", 0}, {"optional", 0}, {"dangerous", 0}}));
  for (const std::string& id : late) EXPECT_EQ(catalog_size(id), 0u) << "a late result was kept";
  EXPECT_EQ(catalog_size(leftover), 1u);

  // The late scans' jobs run on after their results were dropped: let them end before the
  // home folder and the process go away under them.
  for (const auto& alive : categories_alive) {
    for (int i = 0; i < 2000 && !alive.expired(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(alive.expired()) << "a late scan never ended";
  }
}

// A tool a category runs ends with the category's budget: the stuck scans then end, give their
// permits back, and the category that waited for one runs.
TEST_F(ScanCommands, AToolThatHangsEndsWithItsCategorysBudget) {
  const std::size_t permits = scan_permit_count();
  testing::write_script(home / "hang",
                        "echo $$ >> '" + (home / "pids").string() + "'\nexec /bin/sleep 60");
  categories = [&] {
    std::vector<CategoryPtr> out;
    for (std::size_t i = 0; i <= permits; ++i) {
      const std::string id = "tool" + std::to_string(i);
      auto stuck = fake(id);
      stuck->budget_secs = 1;
      stuck->on_scan = [tool = home / "hang"] {
        ProcessSpec spec{tool, {}};
        spec.own_group = true;
        (void)run_process(spec, std::chrono::seconds(60));
      };
      out.push_back(std::move(stuck));
    }
    return out;
  };
  const auto begin = std::chrono::steady_clock::now();
  start("scan_disk");
  const auto events = wait_for_done();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  // Every category got a permit and ended (whether its result came just before its budget did
  // or was dropped at it).
  ASSERT_EQ(finals(events).size(), permits + 1);

  std::ifstream pids(home / "pids");
  std::size_t count = 0;
  for (pid_t pid = 0; pids >> pid; ++count) {
    EXPECT_TRUE(testing::ends_within(pid, std::chrono::seconds(2))) << "a tool ran on";
  }
  EXPECT_EQ(count, permits + 1);
}

// Every category is announced, in catalog order, before any final event.
TEST_F(ScanCommands, AnnouncementsComeFirstInCatalogOrder) {
  categories = [&] {
    std::vector<CategoryPtr> out;
    for (const char* id : {"c", "a", "b"}) {
      auto each = fake(id);
      fs::create_directories(home / id);
      each->items = {item_at(id, home / id, 10)};
      out.push_back(std::move(each));
    }
    auto gone = fake("gone");
    gone->available = false;
    out.push_back(std::move(gone));
    return out;
  };
  start("scan_disk");
  const auto events = wait_for_done();
  std::vector<std::string> order;
  for (const auto& [name, payload] : events) {
    const Json body = Json::parse(payload);
    order.push_back(name == "scan:done" ? "done"
                                        : body["category_id"].get<std::string>() + ":" +
                                              body["status"].get<std::string>());
  }
  ASSERT_EQ(order.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            (std::vector<std::string>{"c:scanning", "a:scanning", "b:scanning", "gone:scanning"}));
  EXPECT_EQ(order.back(), "done");
  for (const Json& summary : finals(events)) {
    const bool gone = summary["category_id"] == "gone";
    EXPECT_EQ(summary["status"], gone ? "unavailable" : "ready");
    EXPECT_EQ(summary["bytes"], gone ? 0u : 10u);
    EXPECT_EQ(summary["mtime_ms"], gone ? Json(nullptr) : Json(10));
  }
  EXPECT_EQ(event_payloads(events, "scan:done").at(0)["totals_by_tier"]["safe"], 30u);
  EXPECT_EQ(catalog_size("gone"), 0u);
}

// A cancel raised before any category finishes: no final event, an empty catalog, zero totals,
// and the job ends (a second cancel finds nothing).
TEST_F(ScanCommands, CancelBeforeTheFirstCategoryFinishes) {
  auto gate = std::make_shared<Gate>();
  categories = [&] {
    std::vector<CategoryPtr> out;
    for (const char* id : {"one", "two"}) {
      auto each = fake(id);
      each->items = {item_at(id, home / id, 10)};
      each->on_scan = [gate] { gate->wait(); };
      out.push_back(std::move(each));
    }
    return out;
  };
  state->catalog.lock()->emplace("old", std::vector<CatalogItem>{item_at("old", home / "o", 1)});
  const std::string job = start("scan_disk");
  ASSERT_TRUE(fixture.emitter->wait_until([](const RecordingEmitter::Events& events) {
    return event_payloads(events, "scan:category").size() == 2;
  }));
  const auto cancelled = fixture.call("cancel_job", Json{{"jobId", job}}.dump());
  ASSERT_TRUE(cancelled && cancelled->ok);
  EXPECT_EQ(*cancelled->ok, R"({"ok":true})");
  gate->open();
  const auto events = wait_for_done();
  EXPECT_TRUE(finals(events).empty());
  EXPECT_EQ(event_payloads(events, "scan:done").at(0)["totals_by_tier"], zero_totals());
  EXPECT_TRUE(state->catalog.lock()->empty());
  EXPECT_EQ(error_of("cancel_job", Json{{"jobId", job}}), "job not found: " + job);
}

TEST_F(ScanCommands, EveryTierOffScansNothing) {
  auto calls = std::make_shared<std::vector<std::string>>();
  categories = [&] {
    std::vector<CategoryPtr> out;
    for (Tier tier : {Tier::safe, Tier::rebuildable, Tier::optional, Tier::dangerous}) {
      auto each = fake(std::string(tier_word(tier)), tier);
      each->calls = calls;
      out.push_back(std::move(each));
    }
    return out;
  };
  {
    auto settings = state->current_settings.lock();
    settings->scan_safe = settings->scan_rebuildable = settings->scan_optional = false;
    settings->expert_mode = false;
  }
  state->catalog.lock()->emplace("old", std::vector<CatalogItem>{item_at("old", home / "o", 1)});
  start("scan_disk");
  const auto events = wait_for_done();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(event_payloads(events, "scan:done").at(0)["totals_by_tier"], zero_totals());
  EXPECT_TRUE(state->catalog.lock()->empty());
  for (const std::string& call : *calls) {
    EXPECT_TRUE(call == "id" || call == "tier") << "a discarded category was asked " << call;
  }
}

// scan_category refuses before it takes the job slot; each tier has its own switch.
TEST_F(ScanCommands, ScanCategoryRefusals) {
  categories = [&] {
    std::vector<CategoryPtr> out;
    for (Tier tier : {Tier::safe, Tier::rebuildable, Tier::optional, Tier::dangerous}) {
      out.push_back(fake(std::string(tier_word(tier)), tier));
    }
    return out;
  };
  struct Case {
    std::function<void(Settings&)> switch_off;
    const char* category;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](Settings&) {}, "nope", "unknown category: nope"},
      {[](Settings& s) { s.scan_safe = false; }, "safe", "This category is disabled in Scan scope"},
      {[](Settings& s) { s.scan_rebuildable = false; }, "rebuildable",
       "This category is disabled in Scan scope"},
      {[](Settings& s) { s.scan_optional = false; }, "optional",
       "This category is disabled in Scan scope"},
      {[](Settings& s) { s.expert_mode = false; }, "dangerous",
       "This category is disabled in Scan scope"},
  };
  for (const Case& c : cases) {
    Settings settings;
    c.switch_off(settings);
    *state->current_settings.lock() = settings;
    EXPECT_EQ(error_of("scan_category", Json{{"categoryId", c.category}}), c.error);
  }
  EXPECT_TRUE(fixture.emitter->events().empty());
  EXPECT_FALSE(state->jobs->current_job_id());
}

// One category again: its entry is replaced, its opened sub-items go, and "scan:done" totals
// the whole catalog.
TEST_F(ScanCommands, ScanCategoryReplacesItsEntryAndDropsItsSubItems) {
  categories = [&] {
    std::vector<CategoryPtr> out;
    auto logs = fake("logs");
    fs::create_directories(home / "new");
    logs->items = {item_at("logs", home / "new", 50)};
    out.push_back(std::move(logs));
    return out;
  };
  {
    auto catalog = state->catalog.lock();
    catalog->emplace("logs", std::vector<CatalogItem>{item_at("logs", home / "old", 5)});
    catalog->emplace(
        "other", std::vector<CatalogItem>{item_at("other", home / "x", 300, Tier::rebuildable)});
    auto preview = state->preview_catalog.lock();
    preview->items.emplace("logs-sub", item_at("logs", home / "old/sub", 2));
    preview->items.emplace("other-sub", item_at("other", home / "x/sub", 3));
  }
  start("scan_category", Json{{"categoryId", "logs"}});
  const auto events = wait_for_done();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(Json::parse(events[0].second)["status"], "scanning");
  EXPECT_EQ(Json::parse(events[1].second)["status"], "ready");
  EXPECT_EQ(Json::parse(events[1].second)["bytes"], 50u);
  EXPECT_EQ(Json::parse(events[2].second)["totals_by_tier"],
            (Json{{"safe", 50}, {"rebuildable", 300}, {"optional", 0}, {"dangerous", 0}}));
  EXPECT_EQ(state->catalog.lock()->at("logs").at(0).path, home / "new");
  auto preview = state->preview_catalog.lock();
  EXPECT_FALSE(preview->items.contains("logs-sub"));
  EXPECT_TRUE(preview->items.contains("other-sub"));
}

// With the home folder excluded, every item under it goes, but the Trash is still measured:
// its card must not read empty while it holds files.
TEST_F(ScanCommands, AnExcludedHomeDropsItsItemsButNotTheTrash) {
  categories = [&] {
    std::vector<CategoryPtr> out;
    auto logs = fake("logs");
    logs->items = {item_at("logs", home / "Library/Logs/app", 50)};
    out.push_back(std::move(logs));
    auto trash = fake("trash");
    trash->items = {item_at("trash", home / ".Trash", 700)};
    out.push_back(std::move(trash));
    return out;
  };
  state->current_settings.lock()->excluded_paths = {home.path().string()};
  start("scan_disk");
  wait_for_done();
  EXPECT_EQ(catalog_size("logs"), 0u);
  ASSERT_EQ(catalog_size("trash"), 1u);
  EXPECT_EQ(state->catalog.lock()->at("trash").at(0).bytes, 700u);
}

TEST_F(ScanCommands, ScanItemAnswers) {
  testing::write_file(home / "caches/kept/f", std::string(5000, 'x'));
  testing::write_file(home / "caches/empty/.keep");
  fs::remove(home / "caches/empty/.keep");
  testing::write_file(home / "caches/opened/inner/f", std::string(9000, 'y'));
  CatalogItem kept = item_at("logs", home / "caches/kept", 1);
  CatalogItem gone = item_at("logs", home / "caches/gone", 20);
  CatalogItem empty = item_at("logs", home / "caches/empty", 30);
  CatalogItem opened = item_at("logs", home / "caches/opened", 400);
  CatalogItem excluded = item_at("logs", home / "private/stuff", 2);
  CatalogItem denied = item_at("logs", "/usr/share", 3);
  CatalogItem tool = item_at("logs", "/unused", 4);
  tool.id = "tool:item";
  tool.path.reset();
  CatalogItem sub = item_at("logs", home / "caches/opened/inner", 60);
  CatalogItem orphan = item_at("nowhere", home / "caches/kept", 1);
  orphan.id = "orphan";
  // Each where a scan would have found it.
  for (CatalogItem* item : {&kept, &gone, &empty, &opened, &excluded, &denied, &sub, &orphan}) {
    record_places(*item);
  }
  {
    *state->catalog.lock() = {
        {"logs", {kept, gone, empty, opened, excluded, denied, tool}},
    };
    auto preview = state->preview_catalog.lock();
    preview->items.emplace(sub.id, sub);
    preview->items.emplace(orphan.id, orphan);
    state->current_settings.lock()->excluded_paths = {(home / "private").string()};
  }
  const auto rescan = [&](const std::string& id) {
    const auto answer = fixture.call("scan_item", Json{{"itemId", id}}.dump());
    EXPECT_TRUE(answer);
    return answer && answer->ok ? Json::parse(*answer->ok) : Json(*answer->error);
  };

  struct Failure {
    std::string id;
    std::string error;
  };
  const std::vector<Failure> failures = {
      {"unknown", "item not found: unknown"},
      {excluded.id, "This selection overlaps an excluded folder. Scan again before cleaning."},
      {tool.id, "This logical item must be rescanned with its category."},
      {denied.id, "path is denied by safety policy: /usr/share"},
      {orphan.id, "item not found: orphan"},
  };
  for (const Failure& f : failures) EXPECT_EQ(rescan(f.id), Json(f.error)) << f.id;

  // A gone path and an empty folder leave the catalog; a measured one gets its new figures.
  const Json after_gone = rescan(gone.id);
  EXPECT_EQ(after_gone["item"], nullptr);
  EXPECT_EQ(after_gone["category_id"], "logs");
  EXPECT_EQ(after_gone["category_bytes"], 1u + 30 + 400 + 2 + 3 + 4);
  EXPECT_EQ(rescan(empty.id)["item"], nullptr);
  const Json after_kept = rescan(kept.id);
  const std::uint64_t measured = after_kept["item"]["bytes"];
  EXPECT_GE(measured, 5000u);
  EXPECT_EQ(after_kept["item"]["file_count"], 1u);
  EXPECT_EQ(after_kept["category_bytes"], measured + 400 + 2 + 3 + 4);
  EXPECT_EQ(after_kept["category_file_count"], 5u);

  // A sub-item changes its own store only; the category's totals stay.
  const Json after_sub = rescan(sub.id);
  EXPECT_GE(after_sub["item"]["bytes"].get<std::uint64_t>(), 9000u);
  EXPECT_EQ(after_sub["category_bytes"], after_kept["category_bytes"]);
  EXPECT_GE(state->preview_catalog.lock()->items.at(sub.id).bytes, 9000u);
  EXPECT_EQ(state->catalog.lock()->at("logs").size(), 5u);
  EXPECT_TRUE(fixture.emitter->events().empty());
  EXPECT_FALSE(state->jobs->current_job_id()) << "a rescan left its job behind";
}

// A file written to since the scan is measured anew by its rescan, which reviews it as it is
// now: the item records the contents just measured, so the clean acts on them and no others.
TEST_F(ScanCommands, ARescanReviewsAFileAsItIsNow) {
  const fs::path path = home / "Downloads/image.iso";
  testing::write_file(path, std::string(4000, 'a'));
  CatalogItem file = item_at("logs", path, 4000);
  record_places(file);
  *state->catalog.lock() = {{"logs", {file}}};
  testing::write_file(path, std::string(12000, 'b'));

  ASSERT_TRUE(rescan_item_blocking(*state, file.id).has_value());
  const CatalogItem after = state->catalog.lock()->at("logs").at(0);
  ASSERT_TRUE(after.place && file.place);
  EXPECT_EQ(after.place->size, 12000);
  EXPECT_EQ(after.place->inode, file.place->inode);
  EXPECT_GE(after.bytes, 12000u);
}

TEST_F(ScanCommands, ScanCommandsRefuseWhileAJobRuns) {
  categories = [&] {
    std::vector<CategoryPtr> out;
    out.push_back(fake("logs"));
    return out;
  };
  ASSERT_TRUE(state->jobs->start_job(JobKind::clean));
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"scan_disk", Json::object()},
           {"scan_disk", Json{{"volume", "/"}}},
           {"scan_category", Json{{"categoryId", "logs"}}},
           {"scan_item", Json{{"itemId", "x"}}},
       }) {
    EXPECT_EQ(error_of(command, args), "another job is already running") << command;
  }
  EXPECT_TRUE(fixture.emitter->events().empty());
}

// A folder with an unreadable part keeps its old size. As root the rescan runs as another user,
// since root reads everything.
TEST(RescanPermissions, AnUnreadableFolderKeepsItsPreviousSize) {
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path folder = dir / "cache";
  testing::write_file(folder / "readable.bin", std::string(4096, 'r'));
  testing::write_file(folder / "locked/inside.bin", std::string(4096, 'l'));
  fs::permissions(folder / "locked", fs::perms::none);
  const bool root = geteuid() == 0;
  const auto child = run_process(
      {RESCAN_AS_USER_PATH, {root ? "65534" : "-", root ? "65534" : "-", folder.native()}});
  fs::permissions(folder / "locked", fs::perms::owner_all);
  ASSERT_TRUE(child.has_value());
  if (child->status.code == 3) GTEST_SKIP() << "cannot drop to an unprivileged user here";
  ASSERT_TRUE(child->status.success()) << "exit " << child->status.code.value_or(-1);
  EXPECT_EQ(child->stdout_text,
            "This item could not be fully read. Its previous size was kept.; kept 1\n");
}

// A folder the rescan cannot list for want of descriptors keeps the size of the rescan before,
// as an unreadable one does.
TEST(RescanListingErrors, AFolderThatCannotBeListedKeepsItsPreviousSize) {
  testing::TempDir dir;
  testing::write_file(dir / "cache/a/one.bin", std::string(4096, 'a'));
  AppState state{Settings{}};
  CatalogItem item =
      item_for_path("user_caches", dir / "cache", 1, 1, std::nullopt, true, std::nullopt);
  record_places(item);
  (*state.catalog.lock())["user_caches"] = {item};
  const auto stored_bytes = [&] { return state.catalog.lock()->at("user_caches").at(0).bytes; };
  testing::expect_in_child(dir, [&] {
    const bool measured = rescan_item_blocking(state, item.id).has_value();
    const std::uint64_t before = stored_bytes();
    const auto rescan = [&] {
      const testing::DescriptorLimit limit(0);
      return rescan_item_blocking(state, item.id);
    }();
    return measured && before > 1 && !rescan &&
           rescan.error().message() ==
               "This item could not be fully read. Its previous size was kept." &&
           stored_bytes() == before;
  });
}

}  // namespace
}  // namespace bw
