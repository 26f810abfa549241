// preview_clean, run_clean and cancel_job through the dispatcher, on a fixture home: the clean
// order and its progress, cancellation, the confirm token's rules and the checks' order.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/recording_bridge.hpp"
#include "impact/history_file.hpp"
#include "removal/anchored_path.hpp"
#include "storage/whole_file.hpp"
#include "testing/catalog_fixture.hpp"
#include "testing/fake_category.hpp"
#include "testing/fixture_files.hpp"
#include "testing/immutable_file.hpp"
#include "testing/private_mounts.hpp"
#include "testing/process_probe.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::event_payloads;
using testing::item_at;
using testing::RecordingEmitter;
using testing::write_file;

constexpr const char* kTokenInvalid = "confirm token invalid or expired";

CatalogItem tool_item(std::string id, std::string action_key, std::uint64_t bytes) {
  CatalogItem item;
  item.id = std::move(id);
  item.category_id = "docker_unused";
  item.logical_kind = LogicalKind::cli_action;
  item.bytes = bytes;
  item.action_key = std::move(action_key);
  return item;
}

class CleanCommands : public ::testing::Test {
 protected:
  testing::TempHome home;
  // The confirm store's clock: a fixed instant plus the seconds a test lets pass.
  const UtcTime start_time = utc_now();
  std::atomic<std::int64_t> clock_offset{0};
  std::shared_ptr<AppState> state = std::make_shared<AppState>(
      Settings{}, AppState::Sources{[] {
                                      auto logs = std::make_unique<testing::FakeCategory>();
                                      logs->id_text = "logs";
                                      logs->name_text = "Logs";
                                      std::vector<CategoryPtr> out;
                                      out.push_back(std::move(logs));
                                      return out;
                                    },
                                    [this] { return add_seconds(start_time, clock_offset); }});
  testing::CommandFixture fixture{state};

  // A file of `size` bytes under the home's caches, catalogued in "logs" with that size.
  CatalogItem file_item(const fs::path& rel, std::size_t size = 100) {
    write_file(home / rel, std::string(size, 'x'));
    return item_at("logs", home / rel, size);
  }
  // Stores the items as a scan does, each with the place it is found at now.
  void catalog(const std::vector<CatalogItem>& items) {
    auto catalog = state->catalog.lock();
    for (CatalogItem item : items) {
      record_places(item);
      (*catalog)[item.category_id].push_back(std::move(item));
    }
  }

  std::optional<testing::Answer> call(const std::string& command, const Json& args) {
    return fixture.call(command, args.dump());
  }
  Json preview(const std::vector<std::string>& ids) {
    const auto answer = call("preview_clean", Json{{"itemIds", ids}});
    EXPECT_TRUE(answer && answer->ok) << (answer && answer->error ? *answer->error : "");
    return answer && answer->ok ? Json::parse(*answer->ok) : Json();
  }
  // The run_clean reply: the job id, or the error text after "error: ".
  std::string run(const std::vector<std::string>& ids, const std::string& mode,
                  const std::string& token) {
    const auto answer =
        call("run_clean", Json{{"itemIds", ids}, {"mode", mode}, {"confirmToken", token}});
    if (!answer) return "no answer";
    return answer->ok ? Json::parse(*answer->ok)["job_id"].get<std::string>()
                      : "error: " + *answer->error;
  }
  // Previews, cleans and waits for "clean:done"; the events of the clean.
  RecordingEmitter::Events clean(const std::vector<std::string>& ids,
                                 const std::string& mode = "permanent") {
    const std::string job = run(ids, mode, preview(ids)["confirm_token"]);
    EXPECT_FALSE(job.starts_with("error: ")) << job;
    return wait_for_done();
  }
  RecordingEmitter::Events wait_for_done() {
    EXPECT_TRUE(fixture.emitter->wait_for("clean:done"));
    // The job ends right after "clean:done".
    for (int i = 0; i < 1000 && state->jobs->current_job_id(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fixture.emitter->events();
  }
};

// Four items in request order x, tool, a/b, a/b/c are cleaned deepest first, the tool item
// (no path) last, each announced with its share of the whole. Each removal counts what the
// disk got back; a/b/c, inside a/b, asks for nothing more than a/b does.
TEST_F(CleanCommands, OrderProgressAndResult) {
  const CatalogItem deep = file_item("Library/Caches/a/b/c", 300);
  CatalogItem folder = item_at("logs", home / "Library/Caches/a/b", 200);
  const CatalogItem x = file_item("Library/Caches/x", 100);
  const CatalogItem tool = tool_item("tool:unknown", "made:up", 50);
  catalog({x, tool, folder, deep});
  const std::uint64_t deep_freed = testing::allocated_bytes(home / "Library/Caches/a/b/c");
  const std::uint64_t folder_freed =
      deep_freed + testing::allocated_bytes(home / "Library/Caches/a/b");
  const std::uint64_t freed = folder_freed + testing::allocated_bytes(home / "Library/Caches/x");
  const auto events = clean({x.id, tool.id, folder.id, deep.id});

  std::vector<std::string> sequence;
  for (const auto& [name, payload] : events) {
    const Json body = Json::parse(payload);
    sequence.push_back(name + " " +
                       (body.contains("item_id") ? body["item_id"] : Json("")).get<std::string>());
  }
  const std::vector<std::string> expected = {
      "clean:progress " + deep.id,
      "clean:item_done " + deep.id,
      "clean:progress " + folder.id,
      "clean:item_done " + folder.id,
      "clean:progress " + x.id,
      "clean:item_done " + x.id,
      "clean:progress " + tool.id,
      "clean:item_done " + tool.id,
      "clean:progress ",
      "clean:done ",
  };
  EXPECT_EQ(sequence, expected);

  const auto progress = event_payloads(events, "clean:progress");
  ASSERT_EQ(progress.size(), 5u);
  const std::vector<double> fracs = {0.0, 0.25, 0.5, 0.75, 1.0};
  const std::vector<std::uint64_t> done_so_far = {0, deep_freed, folder_freed, freed, freed};
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_DOUBLE_EQ(progress[i]["frac"].get<double>(), fracs[i]) << i;
    EXPECT_EQ(progress[i]["bytes_done"], done_so_far[i]) << i;
  }
  EXPECT_EQ(events[0].second, R"({"item_id":")" + deep.id + R"(","frac":0.0,"bytes_done":0})");
  EXPECT_EQ(events[1].second, R"({"item_id":")" + deep.id + R"(","result":{"done":{"bytes":)" +
                                  std::to_string(deep_freed) + "}}}");
  EXPECT_EQ(events[7].second, R"({"item_id":"tool:unknown","result":{"skipped":{"reason":)"
                              R"("unknown action_key: made:up"}}})");
  EXPECT_EQ(events.back().second,
            R"({"requested_bytes":350,"freed_bytes":)" + std::to_string(freed) +
                R"(,"files_moved":3,"skipped":[)"
                R"({"item_id":"tool:unknown","path":null,"reason":"unknown action_key: made:up"}],)"
                R"("errors":[],"partly_cleaned":[]})");
  EXPECT_FALSE(fs::exists(home / "Library/Caches/a/b"));
  EXPECT_FALSE(fs::exists(home / "Library/Caches/x"));
  EXPECT_TRUE(fs::exists(home / "Library/Caches/a"));

  // The clean is in the history and the statistics, under the category's display name.
  const auto history = call("get_history", Json::object());
  ASSERT_TRUE(history && history->ok);
  const Json entries = Json::parse(*history->ok);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["freed_bytes"], freed);
  EXPECT_EQ(entries[0]["requested_bytes"], 350u);
  EXPECT_EQ(entries[0]["item_ids"], (Json{deep.id, folder.id, x.id, tool.id}));
  EXPECT_EQ(
      entries[0]["category_breakdown"],
      (Json::array({{{"category_id", "logs"}, {"display_name", "Logs"}, {"freed_bytes", freed}}})));
  const auto stats = call("get_lifetime_stats", Json::object());
  ASSERT_TRUE(stats && stats->ok);
  EXPECT_EQ(Json::parse(*stats->ok)["lifetime_freed_bytes"], freed);
  EXPECT_FALSE(state->jobs->current_job_id());
}

TEST_F(CleanCommands, EmptySelectionSendsOnlyTheLastProgress) {
  const auto events = clean({});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second, R"({"item_id":"","frac":1.0,"bytes_done":0})");
  EXPECT_EQ(events[1].first, "clean:done");
}

// A prune that never ends is stopped by the cancel, with everything it started, and skipped as
// cancelled; the rest are skipped without progress, and the clean ends at once.
TEST_F(CleanCommands, CancelStopsThePruneInHandAndSkipsTheRest) {
  const fs::path bin = home / "bin";
  const fs::path started = home / "started";
  testing::write_script(bin / "docker", "echo \"$@\" >> '" + started.string() + "'\necho $$ > '" +
                                            (home / "pid").string() + "'\nexec /bin/sleep 600\n");
  const testing::ScopedEnv path("PATH", bin.string());
  const std::vector<CatalogItem> items = {
      tool_item("docker:build_cache", "docker:prune_build_cache", 10),
      tool_item("docker:containers", "docker:prune_containers", 20),
      tool_item("docker:images", "docker:prune_images", 30),
  };
  catalog(items);
  const std::vector<std::string> ids = {items[0].id, items[1].id, items[2].id};
  const std::string job = run(ids, "permanent", preview(ids)["confirm_token"]);
  const auto prune = testing::pid_written_to(home / "pid", std::chrono::seconds(60));
  ASSERT_TRUE(prune);
  ASSERT_TRUE(call("cancel_job", Json{{"jobId", job}})->ok);
  const auto cancelled = std::chrono::steady_clock::now();
  const auto events = wait_for_done();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
  EXPECT_TRUE(testing::ends_within(*prune, std::chrono::seconds(2))) << "the prune ran on";

  const auto progress = event_payloads(events, "clean:progress");
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0]["item_id"], items[0].id);
  EXPECT_EQ(progress[1]["item_id"], "");
  const auto outcomes = event_payloads(events, "clean:item_done");
  ASSERT_EQ(outcomes.size(), 3u);
  for (std::size_t i : {0u, 1u, 2u}) {
    EXPECT_EQ(outcomes[i]["item_id"], items[i].id);
    EXPECT_EQ(outcomes[i]["result"], (Json{{"skipped", {{"reason", "cancelled"}}}}));
  }
  const Json result = event_payloads(events, "clean:done").at(0);
  EXPECT_EQ(result["freed_bytes"], 0u);
  ASSERT_EQ(result["skipped"].size(), 3u);
  EXPECT_EQ(read_whole_file(started).value_or(""), "builder prune -a -f\n")
      << "a cancelled item ran";
  EXPECT_EQ(call("cancel_job", Json{{"jobId", job}})->error, "job not found: " + job);
}

TEST_F(CleanCommands, TokenIsUsedOnceAndExpires) {
  const CatalogItem a = file_item("Library/Caches/a");
  const CatalogItem b = file_item("Library/Caches/b");
  catalog({a, b});

  // Used once, whatever the order of the ids.
  const std::string token = preview({a.id, b.id})["confirm_token"];
  ASSERT_EQ(token.size(), 36u);
  EXPECT_FALSE(run({b.id, a.id}, "trash", token).starts_with("error"));
  wait_for_done();
  EXPECT_EQ(run({a.id, b.id}, "trash", token), std::string("error: ") + kTokenInvalid);

  // Valid at exactly 300 seconds, gone after.
  const CatalogItem c = file_item("Library/Caches/c");
  const CatalogItem d = file_item("Library/Caches/d");
  catalog({c, d});
  const std::string at_limit = preview({c.id})["confirm_token"];
  const std::string past_limit = preview({d.id})["confirm_token"];
  clock_offset = 301;
  EXPECT_EQ(run({d.id}, "trash", past_limit), std::string("error: ") + kTokenInvalid);
  clock_offset = 300;
  EXPECT_FALSE(run({c.id}, "trash", at_limit).starts_with("error"));
  wait_for_done();
  EXPECT_TRUE(fs::exists(home / "Library/Caches/d"));
}

// A rescan that changed an item's size after the preview makes the token not match; the token
// still works for what was previewed.
TEST_F(CleanCommands, TokenDoesNotMatchAfterARescanOrAnotherSelection) {
  write_file(home / "Library/Caches/grows/f", std::string(100, 'x'));
  CatalogItem folder = item_at("logs", home / "Library/Caches/grows", 100);
  const CatalogItem b = file_item("Library/Caches/b");
  catalog({folder, b});
  const std::string mismatch = "error: confirm token does not match selection";

  const std::string both = preview({folder.id, b.id})["confirm_token"];
  EXPECT_EQ(run({folder.id}, "permanent", both), mismatch);

  write_file(home / "Library/Caches/grows/g", std::string(50000, 'y'));
  ASSERT_TRUE(call("scan_item", Json{{"itemId", folder.id}})->ok);
  EXPECT_EQ(run({folder.id, b.id}, "permanent", both), mismatch);
  EXPECT_TRUE(fs::exists(home / "Library/Caches/grows"));
  EXPECT_FALSE(run({b.id}, "permanent", preview({b.id})["confirm_token"]).starts_with("error"));
  wait_for_done();
}

// The checks run in a fixed order and the first failure is the reply; nothing starts.
TEST_F(CleanCommands, RunCleanChecksInOrder) {
  const CatalogItem a = file_item("Library/Caches/a");
  const CatalogItem inside = file_item("Library/Caches/private/f");
  catalog({a, inside});
  state->current_settings.lock()->excluded_paths = {(home / "Library/Caches/private").string()};
  const std::string token = preview({a.id})["confirm_token"];

  struct Case {
    std::vector<std::string> ids;
    std::string mode;
    std::string token;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"nope"}, "Trash", "bad", "unsupported clean mode: Trash"},
      {{"nope"}, "", "bad", "unsupported clean mode: "},
      {{a.id, "nope"}, "trash", "bad", "item not found: nope"},
      {{inside.id},
       "permanent",
       "bad",
       "This selection overlaps an excluded folder. Scan again before cleaning."},
      {{a.id}, "permanent", "", kTokenInvalid},
      {{a.id}, "permanent", "bad", kTokenInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.ids, c.mode, c.token), "error: " + c.error) << c.mode << " " << c.token;
  }
  const auto missing = call("run_clean", Json{{"itemIds", {a.id}}, {"confirmToken", token}});
  ASSERT_TRUE(missing && missing->error);
  EXPECT_TRUE(missing->error->starts_with("invalid args `mode` for command `run_clean`: "))
      << *missing->error;
  EXPECT_EQ(call("preview_clean", Json{{"itemIds", {inside.id}}})->error,
            "This selection overlaps an excluded folder. Scan again before cleaning.");

  // With the job slot taken the good token is spent without a clean.
  const auto other_job = state->jobs->start_job(JobKind::scan);
  ASSERT_TRUE(other_job);
  EXPECT_EQ(run({a.id}, "trash", token), "error: another job is already running");
  state->jobs->finish_job(*other_job, JobOutcome::completed);
  EXPECT_EQ(run({a.id}, "trash", token), std::string("error: ") + kTokenInvalid);
  EXPECT_TRUE(fs::exists(home / "Library/Caches/a"));
  EXPECT_TRUE(fixture.emitter->events().empty());
}

// Mode "trash" moves into HOME/.Trash, created 0700; a clashing name gets a number.
TEST_F(CleanCommands, TrashModeMovesIntoTheHomeTrash) {
  const CatalogItem first = file_item("Library/Caches/app/report.log", 10);
  const CatalogItem second = file_item("Library/Logs/report.log", 20);
  catalog({first, second});
  const auto events = clean({first.id, second.id}, "trash");
  EXPECT_EQ(event_payloads(events, "clean:done").at(0)["freed_bytes"], 30u);
  EXPECT_FALSE(fs::exists(home / "Library/Caches/app/report.log"));
  EXPECT_FALSE(fs::exists(home / "Library/Logs/report.log"));
  // The deeper one goes first and keeps its name.
  EXPECT_EQ(fs::file_size(home / ".Trash/report.log"), 10u);
  EXPECT_EQ(fs::file_size(home / ".Trash/report 2.log"), 20u);
  EXPECT_EQ(fs::status(home / ".Trash").permissions(), fs::perms::owner_all);
}

// An installer two categories list under one id, ticked in both: the preview counts it once,
// and the clean the page then asks for, with the id once, matches the token and cleans it once.
TEST_F(CleanCommands, AnItemTwoCategoriesListIsSelectedOnce) {
  CatalogItem installer = file_item("Downloads/setup.pkg");
  installer.category_id = "downloads_installers";
  CatalogItem large = installer;
  large.category_id = "large_files";
  catalog({installer, large});
  const Json shown = preview({installer.id, large.id});
  EXPECT_EQ(shown["bytes"], 100u);
  EXPECT_EQ(shown["files"], 1u);
  EXPECT_EQ(shown["category_breakdown"].size(), 1u);
  const std::string job = run({installer.id}, "trash", shown["confirm_token"]);
  ASSERT_FALSE(job.starts_with("error")) << job;
  const auto events = wait_for_done();
  EXPECT_EQ(event_payloads(events, "clean:item_done").size(), 1u);
  const Json result = event_payloads(events, "clean:done").at(0);
  EXPECT_EQ(result["requested_bytes"], 100u);
  EXPECT_TRUE(result["skipped"].empty());
  EXPECT_TRUE(result["errors"].empty());
  EXPECT_FALSE(fs::exists(home / "Downloads/setup.pkg"));
}

// One pass: totals, distinct warnings in the order met, display names from the categories, and
// the items a clean cannot act on left out (and out of the token).
TEST_F(CleanCommands, PreviewTotalsBreakdownAndWarnings) {
  CatalogItem a = file_item("Library/Caches/a", 100);
  a.rebuild_hint = "second hint";
  CatalogItem b = file_item("Library/Caches/b", 50);
  b.rebuild_hint = "first hint";
  CatalogItem c = item_at("mystery", home / "Library/Caches/c", 7);
  c.rebuild_hint = "second hint";
  CatalogItem trash = item_at("trash", home / ".Trash/old", 1000);
  CatalogItem daemon = tool_item("docker:daemon_down", "", 0);
  catalog({a, b, c, trash, daemon});
  const Json shown = preview({b.id, a.id, c.id, trash.id, daemon.id});
  EXPECT_EQ(shown["bytes"], 157u);
  EXPECT_EQ(shown["files"], 3u);
  EXPECT_EQ(shown["warnings"], (Json::array({"first hint", "second hint"})));
  std::map<std::string, Json> rows;
  for (const Json& row : shown["category_breakdown"]) rows[row["category_id"]] = row;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows["logs"]["display_name"], "Logs");
  EXPECT_EQ(rows["logs"]["bytes"], 150u);
  EXPECT_EQ(rows["mystery"]["display_name"], "mystery");
  const std::vector<std::string> keys = {"bytes", "files", "warnings", "confirm_token",
                                         "category_breakdown"};
  std::vector<std::string> order;
  const auto ordered = nlohmann::ordered_json::parse(
      call("preview_clean", Json{{"itemIds", {a.id}}})->ok.value_or("{}"));
  for (const auto& [key, value] : ordered.items()) order.push_back(key);
  EXPECT_EQ(order, keys);
  // The dropped items are not part of the token's selection.
  const std::string job = run({b.id, a.id, c.id}, "permanent", shown["confirm_token"]);
  EXPECT_FALSE(job.starts_with("error")) << job;
  wait_for_done();
}

// While a clean of many items runs, the caches folder is swapped again and again with a link
// to an outside folder of look-alikes. Whatever each item's moment, nothing outside is touched,
// and what is removed or moved is what the scan found in the home.
class CleanSwapLoop : public CleanCommands {
 protected:
  void clean_while_swapping(const std::string& mode) {
    testing::TempDir outside;
    constexpr int kItems = 40;
    std::vector<CatalogItem> items;
    std::vector<std::string> ids;
    for (int i = 0; i < kItems; ++i) {
      const std::string name = "item-" + std::to_string(i);
      write_file(outside / "decoy" / name / "data", "outside " + name);
      write_file(home / "Library/Caches" / name / "data", "home " + name);
      items.push_back(item_at("logs", home / "Library/Caches" / name, 100));
      ids.push_back(items.back().id);
    }
    catalog(items);
    fs::create_directory_symlink(outside / "decoy", home / "Library/Caches-link");
    const std::string caches = (home / "Library/Caches").string();
    const std::string link = (home / "Library/Caches-link").string();

    std::atomic<bool> stop{false};
    std::jthread swapper([&] {
      for (int round = 0; round < 1'000'000 && !stop; ++round) {
        (void)::renameat2(AT_FDCWD, caches.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      }
    });
    const auto events = clean(ids, mode);
    stop = true;
    swapper.join();
    if (fs::is_symlink(home / "Library/Caches")) {
      ASSERT_EQ(::renameat2(AT_FDCWD, caches.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }

    for (int i = 0; i < kItems; ++i) {
      const std::string name = "item-" + std::to_string(i);
      EXPECT_EQ(read_whole_file(outside / "decoy" / name / "data").value_or("gone"),
                "outside " + name);
    }
    for (const Json& outcome : event_payloads(events, "clean:item_done")) {
      if (!outcome["result"].contains("skipped")) continue;
      const std::string reason = outcome["result"]["skipped"]["reason"];
      EXPECT_TRUE(reason == kChangedSinceScan || reason == "path no longer exists" ||
                  reason.starts_with("denied by policy") || reason.starts_with("refusing to"))
          << reason;
    }
    if (fs::exists(home / ".Trash")) {
      for (const auto& entry : fs::directory_iterator(home / ".Trash")) {
        EXPECT_TRUE(read_whole_file(entry.path() / "data").value_or("").starts_with("home "))
            << entry.path();
      }
    }
  }
};

// While a clean of many items runs, the caches folder is swapped again and again with a link
// to an outside folder of look-alikes. Whatever each item's moment, nothing outside is touched,
// and what is removed or moved is what the scan found in the home.
TEST_F(CleanSwapLoop, TrashModeTouchesNothingOutside) { clean_while_swapping("trash"); }
TEST_F(CleanSwapLoop, PermanentModeTouchesNothingOutside) { clean_while_swapping("permanent"); }

// A folder removed in part before the removal failed: what went is freed and counted, files
// too, and the item is told partly cleaned with the system's text, never as failed.
TEST_F(CleanCommands, APartlyRemovedItemCountsWhatWent) {
  const fs::path folder = home / "Library/Caches/part";
  write_file(folder / "gone.bin", std::string(100000, 'g'));
  write_file(folder / "keep/locked", "l");
  testing::ScopedImmutable locked(folder / "keep/locked");
  if (!locked.active()) GTEST_SKIP() << "cannot mark a file immutable here (needs root on ext4)";
  const std::uint64_t gone = testing::allocated_bytes(folder / "gone.bin");
  // Sized as du sizes a folder: every entry's allocation.
  const std::uint64_t scanned = gone + testing::allocated_bytes(folder / "keep/locked") +
                                testing::allocated_bytes(folder) +
                                testing::allocated_bytes(folder / "keep");
  const CatalogItem item = item_at("logs", folder, scanned);
  catalog({item});
  const auto events = clean({item.id});

  const Json result = event_payloads(events, "clean:done").at(0);
  const std::string why = "skipped locked/busy: 1 entry could not be removed, the first: " +
                          (folder / "keep/locked").string() + " (Operation not permitted)";
  EXPECT_EQ(result["freed_bytes"], gone);
  EXPECT_EQ(result["files_moved"], 1u);
  EXPECT_TRUE(result["skipped"].empty());
  EXPECT_EQ(result["partly_cleaned"], (Json::array({{{"item_id", item.id},
                                                     {"path", folder.string()},
                                                     {"freed_bytes", gone},
                                                     {"files", 1},
                                                     {"reason", why}}})));
  EXPECT_FALSE(fs::exists(folder / "gone.bin"));
  const Json done = event_payloads(events, "clean:item_done").at(0);
  EXPECT_EQ(done["result"], (Json{{"partly", {{"bytes", gone}, {"files", 1}, {"reason", why}}}}));
  const auto history = load_history();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.front().freed_bytes, gone);
  ASSERT_EQ(history.front().category_breakdown.size(), 1u);
  EXPECT_EQ(history.front().category_breakdown[0].freed_bytes, gone);
}

// Space a tree takes: its files (a file with several names once) and its folders, as the
// removal counts what it frees.
std::uint64_t tree_bytes(const fs::path& root) {
  std::uint64_t bytes = testing::allocated_bytes(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    bytes += testing::allocated_bytes(entry.path());
  }
  return bytes;
}

// A permanent clean that kept the protected place inside an item records the item in the
// history as partly cleaned, with what left the disk, its files and why the rest stayed, as
// get_history returns it; the statistics count the clean and its bytes, also when what went took
// no space.
TEST_F(CleanCommands, TheHistoryKeepsPartlyCleanedItems) {
  const struct {
    const char* name;
    std::size_t gone_size;
  } cases[] = {{"bytes went", 100000}, {"only an empty file went", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state->catalog.lock()->clear();
    fixture.emitter->clear();
    const fs::path folder = home / "Library/Caches" / c.name;
    write_file(folder / "repo/.git/config", "kept");
    write_file(folder / "gone.bin", std::string(c.gone_size, 'g'));
    const std::uint64_t before = tree_bytes(folder);
    const CatalogItem item = item_at("logs", folder, before);
    catalog({item});
    const Json stats_before = Json::parse(*call("get_lifetime_stats", Json::object())->ok);

    const Json result = event_payloads(clean({item.id}), "clean:done").at(0);
    const std::uint64_t went = before - tree_bytes(folder);
    EXPECT_FALSE(fs::exists(folder / "gone.bin"));
    EXPECT_TRUE(fs::exists(folder / "repo/.git/config"));
    EXPECT_EQ(result["freed_bytes"], went);

    const Json history = Json::parse(*call("get_history", Json::object())->ok);
    ASSERT_FALSE(history.empty());
    const Json& entry = history[0];
    EXPECT_EQ(entry["freed_bytes"], went);
    EXPECT_EQ(entry["skipped"], Json::array());
    ASSERT_EQ(entry["partly_cleaned"].size(), 1u);
    const Json& part = entry["partly_cleaned"][0];
    EXPECT_EQ(part, result["partly_cleaned"][0]);
    EXPECT_EQ(part["item_id"], item.id);
    EXPECT_EQ(part["path"], folder.string());
    EXPECT_EQ(part["freed_bytes"], went);
    EXPECT_EQ(part["files"], 1u);
    EXPECT_TRUE(part["reason"].get<std::string>().starts_with("kept 1 protected place inside it"))
        << part["reason"];
    EXPECT_EQ(entry["category_breakdown"],
              (Json::array(
                  {{{"category_id", "logs"}, {"display_name", "Logs"}, {"freed_bytes", went}}})));

    const Json stats = Json::parse(*call("get_lifetime_stats", Json::object())->ok);
    EXPECT_EQ(stats["lifetime_cleans"], stats_before["lifetime_cleans"].get<std::uint64_t>() + 1);
    EXPECT_EQ(stats["lifetime_freed_bytes"],
              stats_before["lifetime_freed_bytes"].get<std::uint64_t>() + went);
  }
}

// A folder of the machine's own, outside the home, that a mount shows inside an item.
struct OutsideShare {
  testing::TempDir dir;
  OutsideShare() {
    write_file(dir / "share/a.bin", std::string(20000, 'a'));
    write_file(dir / "share/sub/b.bin", std::string(30000, 'b'));
  }
  fs::path folder() const { return dir / "share"; }
  bool intact() const {
    return read_whole_file(dir / "share/a.bin").value_or("").size() == 20000 &&
           read_whole_file(dir / "share/sub/b.bin").value_or("").size() == 30000;
  }
};

// Another file system mounted in an item, or on it, whether it was there at the scan or came
// after: the clean never enters it. A permanent clean removes the rest and tells the item partly
// cleaned, naming the mount, with what went counted; a move to the Trash does not take it.
TEST_F(CleanCommands, AMountInOrOnAnItemIsLeftAsItIs) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  enum class Where { inside_after_scan, inside_at_scan, on_the_item };
  for (const Where where : {Where::inside_after_scan, Where::inside_at_scan, Where::on_the_item}) {
    for (const std::string mode : {"permanent", "trash"}) {
      SCOPED_TRACE(mode + " " + std::to_string(static_cast<int>(where)));
      state->catalog.lock()->clear();
      OutsideShare outside;
      const fs::path folder = home / "Library/Caches/mounted";
      write_file(folder / "own.bin", std::string(10000, 'o'));
      fs::create_directories(folder / "mnt");
      const std::uint64_t own = testing::allocated_bytes(folder / "own.bin");
      const fs::path target = where == Where::on_the_item ? folder : folder / "mnt";
      const CatalogItem item = item_at("logs", folder, own);
      if (where == Where::inside_after_scan) catalog({item});
      const testing::BindMount mount(outside.folder(), target);
      ASSERT_EQ(mount.error(), "");
      if (where != Where::inside_after_scan) catalog({item});

      const auto events = clean({item.id}, mode);
      const std::string reason = "another file system is mounted at " +
                                 fs::canonical(target).string() + "; it was left as it is";
      const Json outcome = event_payloads(events, "clean:item_done").at(0)["result"];
      const Json result = event_payloads(events, "clean:done").at(0);
      EXPECT_TRUE(outside.intact());
      EXPECT_TRUE(fs::exists(target / "a.bin"));
      if (mode == "trash" || where == Where::on_the_item) {
        // A mount point is no item's place at all: the trust check refuses it first.
        const std::string shown =
            where == Where::on_the_item
                ? "refused: " + fs::canonical(target).string() + " is a mount point"
            : mode == "trash" ? "Error during a `trash` operation: " + reason
                              : reason;
        EXPECT_EQ(outcome, (Json{{"skipped", {{"reason", shown}}}}));
        EXPECT_EQ(result["freed_bytes"], 0u);
        EXPECT_TRUE(fs::exists(folder));
        EXPECT_FALSE(fs::exists(home / ".Trash/mounted"));
      } else {
        EXPECT_EQ(outcome, (Json{{"partly", {{"bytes", own}, {"files", 1}, {"reason", reason}}}}));
        EXPECT_EQ(result["freed_bytes"], own);
        EXPECT_FALSE(fs::exists(folder / "own.bin"));
        EXPECT_EQ(result["partly_cleaned"].at(0)["reason"], reason);
      }
      EXPECT_EQ(result["files_moved"],
                mode == "permanent" && where != Where::on_the_item ? 1u : 0u);
      fixture.emitter->clear();
    }
  }
}

// A folder selected with a folder inside it: the preview counts the inner one's bytes once,
// and the clean, whichever the mode, frees them once.
TEST_F(CleanCommands, ANestedSelectionCountsItsBytesOnce) {
  for (const std::string mode : {"permanent", "trash"}) {
    SCOPED_TRACE(mode);
    state->catalog.lock()->clear();
    const fs::path outer = home / "Library/Caches/outer";
    write_file(outer / "top.bin", std::string(20000, 't'));
    write_file(outer / "inner/deep.bin", std::string(30000, 'd'));
    const std::uint64_t on_disk = tree_bytes(outer);
    const std::uint64_t inner_bytes = testing::allocated_bytes(outer / "inner/deep.bin");
    const std::uint64_t outer_bytes = inner_bytes + testing::allocated_bytes(outer / "top.bin");
    CatalogItem outer_item = item_at("logs", outer, outer_bytes);
    outer_item.file_count = 2;
    const CatalogItem inner_item = item_at("logs", outer / "inner", inner_bytes);
    catalog({outer_item, inner_item});

    const Json shown = preview({outer_item.id, inner_item.id});
    EXPECT_EQ(shown["bytes"], outer_bytes);
    EXPECT_EQ(shown["files"], 2u);
    EXPECT_EQ(shown["category_breakdown"].at(0)["bytes"], outer_bytes);
    const std::string job = run({outer_item.id, inner_item.id}, mode, shown["confirm_token"]);
    ASSERT_FALSE(job.starts_with("error")) << job;
    const Json result = event_payloads(wait_for_done(), "clean:done").at(0);
    EXPECT_EQ(result["requested_bytes"], outer_bytes);
    // Moved: the bytes the scan found; removed: what the disk got back, folders included.
    EXPECT_EQ(result["freed_bytes"], mode == "trash" ? outer_bytes : on_disk);
    EXPECT_FALSE(fs::exists(outer));
    EXPECT_EQ(load_history().front().freed_bytes, result["freed_bytes"].get<std::uint64_t>());
    fixture.emitter->clear();
  }
}

// A derived-data folder holding a package checkout's repository: the review names the place it
// keeps, and in both modes the clean takes the rest (a move as one Trash entry, the checkout's
// own files included) and frees the figure, counted once with a sub-folder selected beside it.
TEST_F(CleanCommands, AFolderKeepingAProtectedPlaceIsNamedAndCleanedAroundIt) {
  const fs::path derived = home / "Library/Developer/Xcode/DerivedData/App-abc";
  const fs::path checkout = derived / "SourcePackages/checkouts/swift-log";
  for (const std::string mode : {"trash", "permanent"}) {
    SCOPED_TRACE(mode);
    state->catalog.lock()->clear();
    write_file(checkout / ".git/HEAD", "ref");
    write_file(checkout / "Package.swift", std::string(6000, 'p'));
    write_file(derived / "Build/Products/App", std::string(40000, 'b'));
    const std::uint64_t build = tree_bytes(derived / "Build");
    const std::uint64_t figure = build + testing::allocated_bytes(checkout / "Package.swift");
    const CatalogItem outer = item_at("logs", derived, figure);
    const CatalogItem inner = item_at("logs", derived / "Build", build);
    catalog({outer, inner});

    const Json shown = preview({outer.id, inner.id});
    EXPECT_EQ(shown["bytes"], figure);
    EXPECT_EQ(shown["warnings"],
              Json::array({derived.string() + " keeps 1 protected place inside it (the first: " +
                           (checkout / ".git").string() + ")"}));
    const std::string job = run({outer.id, inner.id}, mode, shown["confirm_token"]);
    ASSERT_FALSE(job.starts_with("error")) << job;
    const Json result = event_payloads(wait_for_done(), "clean:done").at(0);
    EXPECT_EQ(result["freed_bytes"], figure);
    EXPECT_TRUE(result["skipped"].empty()) << result.dump();
    ASSERT_EQ(result["partly_cleaned"].size(), 1u);
    EXPECT_EQ(result["partly_cleaned"][0]["reason"],
              "kept 1 protected place inside it, the first: " + (checkout / ".git").string());
    EXPECT_TRUE(fs::exists(checkout / ".git/HEAD"));
    EXPECT_FALSE(fs::exists(checkout / "Package.swift"));
    EXPECT_FALSE(fs::exists(derived / "Build"));
    if (mode == "trash") {
      EXPECT_TRUE(fs::exists(home / ".Trash/Build/Products/App"));
      EXPECT_TRUE(
          fs::exists(home / ".Trash/App-abc/SourcePackages/checkouts/swift-log/Package.swift"));
      EXPECT_FALSE(fs::exists(home / ".Trash/App-abc/SourcePackages/checkouts/swift-log/.git"));
    }
    fs::remove_all(derived);
    fs::remove_all(home / ".Trash");
    fixture.emitter->clear();
  }
}

// A file that keeps another name outside the item frees nothing when the item goes.
TEST_F(CleanCommands, AFileWithAnotherNameOutsideFreesNothing) {
  testing::TempDir outside;
  const fs::path folder = home / "Library/Caches/linked";
  write_file(folder / "shared.bin", std::string(1 << 20, 's'));
  write_file(folder / "own.bin", std::string(10000, 'o'));
  fs::create_hard_link(folder / "shared.bin", outside / "kept.bin");
  const std::uint64_t freed_on_disk =
      testing::allocated_bytes(folder) + testing::allocated_bytes(folder / "own.bin");
  const CatalogItem item = item_at("logs", folder, tree_bytes(folder));
  catalog({item});
  const Json result = event_payloads(clean({item.id}), "clean:done").at(0);
  EXPECT_EQ(result["freed_bytes"], freed_on_disk);
  EXPECT_EQ(event_payloads(fixture.emitter->events(), "clean:item_done").at(0)["result"],
            (Json{{"done", {{"bytes", freed_on_disk}}}}));
  EXPECT_EQ(fs::file_size(outside / "kept.bin"), 1u << 20);
  EXPECT_FALSE(fs::exists(folder));
}

// Two processes clean the same item at once: each counts only what it removed itself, so
// together they never report more than the item took.
TEST_F(CleanCommands, TwoCleansOfOneItemCountWhatEachRemoved) {
  const fs::path folder = home / "Library/Caches/shared";
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 50; ++f) {
      write_file(folder / std::to_string(d) / std::to_string(f), std::string(5000, 'x'));
    }
  }
  const std::uint64_t on_disk = tree_bytes(folder);
  const CatalogItem item = item_at("logs", folder, on_disk);
  catalog({item});
  auto other_state = std::make_shared<AppState>(Settings{});
  testing::CommandFixture other{other_state};
  {
    auto catalog = other_state->catalog.lock();
    CatalogItem copy = item;
    record_places(copy);
    (*catalog)["logs"].push_back(std::move(copy));
  }
  const auto preview_in = [&](testing::CommandFixture& where) {
    const auto answer = where.call("preview_clean", Json{{"itemIds", {item.id}}}.dump());
    return Json::parse(answer.value().ok.value())["confirm_token"].get<std::string>();
  };
  const auto run_in = [&](testing::CommandFixture& where, const std::string& token) {
    return where.call(
        "run_clean",
        Json{{"itemIds", {item.id}}, {"mode", "permanent"}, {"confirmToken", token}}.dump());
  };
  const std::string mine = preview_in(fixture);
  const std::string theirs = preview_in(other);
  ASSERT_TRUE(run_in(fixture, mine)->ok);
  ASSERT_TRUE(run_in(other, theirs)->ok);
  ASSERT_TRUE(fixture.emitter->wait_for("clean:done"));
  ASSERT_TRUE(other.emitter->wait_for("clean:done"));

  const std::uint64_t freed =
      event_payloads(fixture.emitter->events(), "clean:done").at(0)["freed_bytes"];
  const std::uint64_t freed_there =
      event_payloads(other.emitter->events(), "clean:done").at(0)["freed_bytes"];
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(freed + freed_there, on_disk);
}

// An application's support files and the folders other categories list: a path counted by one
// selected item adds nothing for another, whichever of them holds it.
TEST_F(CleanCommands, ThePreviewCountsSupportFilesOnce) {
  const fs::path caches = home / "Library/Caches/com.example.chat";
  const fs::path logs = home / "Library/Logs/com.example.chat";
  write_file(caches / "c.bin", "c");
  write_file(logs / "l.log", "l");
  write_file(logs / "old/x.log", "x");
  CatalogItem leftovers = item_at("app_leftovers", home / "Applications/Chat.app", 300);
  leftovers.file_count = 3;
  leftovers.action_key = "app_leftovers:" + caches.string() + "\n" + logs.string();
  CatalogItem cache_item = item_at("user_caches", caches, 100);
  CatalogItem log_child = item_at("user_logs", logs / "old", 40);
  CatalogItem twin = leftovers;  // the same application installed a second time
  twin.id = item_id_for(home / "Applications/Chat copy.app");
  catalog({leftovers, cache_item, log_child, twin});

  const Json shown = preview({leftovers.id, cache_item.id, log_child.id, twin.id});
  EXPECT_EQ(shown["bytes"], 300u);
  EXPECT_EQ(shown["files"], 3u);
  std::map<std::string, std::uint64_t> rows;
  for (const Json& row : shown["category_breakdown"]) rows[row["category_id"]] = row["bytes"];
  EXPECT_EQ(rows, (std::map<std::string, std::uint64_t>{
                      {"app_leftovers", 200}, {"user_caches", 100}, {"user_logs", 0}}));
}

}  // namespace
}  // namespace bw
