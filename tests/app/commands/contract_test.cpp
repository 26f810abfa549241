// Every reply and event of the command bridge against its document in contract/: one walk
// through the commands on a fixture home, each answer checked for the document's shape (keys in
// order, JSON types). The page's tests load the same documents as their bridge's replies.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/recording_bridge.hpp"
#include "clean/clean_records.hpp"
#include "commands/replies.hpp"
#include "feedback/feedback.hpp"
#include "testing/catalog_fixture.hpp"
#include "testing/fake_category.hpp"
#include "testing/fixture_files.hpp"
#include "testing/json_shape.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::matches_contract;

// Maps a document name to its event name: the part from @ on, which marks one variant of an event,
// is dropped, then the first dot becomes a colon, so clean.item_done@skipped gives
// clean:item_done. Every name passed here has a dot.
std::string event_name(std::string document) {
  document = document.substr(0, document.find('@'));
  document[document.find('.')] = ':';
  return document;
}

// Fixture on a temporary home holding a single logs category with a folder item of 2000 bytes and
// a file item of 3000, the sizes the test writes to disk. checked collects every document an
// answer was compared with.
class Contract : public ::testing::Test {
 protected:
  testing::TempHome home;
  fs::path folder = home / "Library" / "Caches" / "build";
  fs::path file = home / "Library" / "Caches" / "app.log";
  // The source lambda runs on each scan and builds a fresh category, so both scans in the test see
  // the same two items.
  std::shared_ptr<AppState> state = std::make_shared<AppState>(
      Settings{}, AppState::Sources{[this] {
                                      auto logs = std::make_unique<testing::FakeCategory>();
                                      logs->id_text = "logs";
                                      logs->name_text = "Logs";
                                      logs->hint = "Written again as apps run";
                                      logs->items = {item(folder, 2000), item(file, 3000)};
                                      std::vector<CategoryPtr> out;
                                      out.push_back(std::move(logs));
                                      return out;
                                    },
                                    utc_now});
  // Declared after state, so the fixture's context is given the state already built.
  testing::CommandFixture fixture{state};
  std::set<std::string> checked;

  CatalogItem item(const fs::path& path, std::uint64_t bytes) {
    CatalogItem out = testing::item_at("logs", path, bytes);
    out.rebuild_hint = "Written again as apps run";
    return out;
  }

  // The reply of one call, checked against commands/<command>; its JSON.
  Json reply(const std::string& command, const Json& args = Json::object()) {
    // The arguments are sent as JSON text, the way the page sends them.
    const auto answer = fixture.call(command, args.dump());
    EXPECT_TRUE(answer && answer->ok) << command << ": " << (answer ? *answer->error : "");
    // A failed call is already reported by the expectation above; returning an empty Json skips
    // the document check.
    if (!answer || !answer->ok) return Json();
    expect_document("commands/" + command, *answer->ok);
    return Json::parse(*answer->ok);
  }
  void expect_document(const std::string& document, const std::string& json_text) {
    // The document is recorded even when it does not match, so the final comparison reports only
    // documents that no answer reached.
    EXPECT_TRUE(matches_contract(document, json_text));
    checked.insert(document);
  }
  // The first event of the document's name sent so far.
  void expect_event(const std::string& document) {
    // The emitter's log is never cleared here, so the first event with the name, from any earlier
    // step, is the one checked.
    for (const auto& [name, payload] : fixture.emitter->events()) {
      if (name == event_name(document)) return expect_document("events/" + document, payload);
    }
    ADD_FAILURE() << "no event " << event_name(document);
  }
  void wait_until_idle() {
    // Polls up to 1000 times at 5 ms, five seconds in all, since the job ends only after its done
    // event is sent.
    for (int i = 0; i < 1000 && state->jobs->current_job_id(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

TEST_F(Contract, EveryCommandAndEventHasTheShapeOfItsDocument) {
  // File sizes match the catalog items built above, 2000 and 3000 bytes.
  testing::write_file(folder / "a.o", std::string(2000, 'a'));
  testing::write_file(file, std::string(3000, 'l'));

  reply("scan_disk", {{"volume", nullptr}});
  ASSERT_TRUE(fixture.emitter->wait_for("scan:done"));
  wait_until_idle();
  expect_event("scan.category");
  expect_event("scan.done");
  reply("scan_category", {{"categoryId", "logs"}});
  // The log still holds the first scan's scan:done, so the category rescan is over once there are
  // two.
  ASSERT_TRUE(fixture.emitter->wait_until([](const auto& events) {
    int done = 0;
    for (const auto& event : events) done += event.first == "scan:done";
    return done == 2;
  }));
  wait_until_idle();

  // Item ids are derived from paths, so the ids the scan gave can be computed here.
  const std::string folder_id = item_id_for(folder);
  const std::string file_id = item_id_for(file);
  reply("list_category_items", {{"categoryId", "logs"}, {"limit", 10}, {"offset", 0}});
  reply("list_item_children", {{"itemId", folder_id}});
  reply("scan_item", {{"itemId", file_id}});

  // run_clean must carry the confirm_token the preview returned for the same items.
  const Json preview = reply("preview_clean", {{"itemIds", {file_id}}});
  reply("run_clean",
        {{"itemIds", {file_id}}, {"mode", "trash"}, {"confirmToken", preview["confirm_token"]}});
  ASSERT_TRUE(fixture.emitter->wait_for("clean:done"));
  wait_until_idle();
  expect_event("clean.progress");
  expect_event("clean.item_done");
  expect_event("clean.done");

  // A scan job started directly gives cancel_job a job to find; it is finished right after, so the
  // calls that follow find no job running.
  const auto job = state->jobs->start_job(JobKind::scan);
  ASSERT_TRUE(job);
  reply("cancel_job", {{"jobId", *job}});
  state->jobs->finish_job(*job, JobOutcome::completed);

  reply("get_history");
  reply("get_impact", {{"recentLimit", 30}});
  reply("get_lifetime_stats");
  const Json settings = reply("get_settings");
  // The settings just read are written back unchanged.
  reply("set_settings", {{"settings", settings}});
  reply("get_notification_permission_status");
  reply("check_trash_access");
  reply("empty_trash", {{"confirmed", true}});
  reply("get_native_file_icon", {{"path", folder.string()}, {"size", 32}});
  reply("get_volumes");
  reply("get_app_version");

  // The rest would prompt, open a program or reach a service: their reply writers, as called.
  expect_document("commands/request_notification_permission", "\"granted\"");
  for (const char* done : {"test_scan_reminder", "open_full_disk_access_settings", "reveal_path"}) {
    expect_document(std::string("commands/") + done, serialize_ok(true));
  }
  expect_document("commands/submit_feedback", feedback_ack_json(FeedbackAck{"fb_1", true}));
  // The outcomes a clean of two items does not give.
  expect_document("events/clean.item_done@skipped",
                  item_done_json(file_id, std::unexpected(ItemSkip("gone"))).dump());
  const std::string kept = "kept 1 protected place inside it, the first: " + file.string();
  expect_document(
      "events/clean.item_done@partly",
      item_done_json(file_id, std::unexpected(ItemSkip::part_done(kept, 8192, 2))).dump());
  // A clean that left some of its items, one that cleaned one in part, and one that left them
  // all.
  const SkipReason left{file_id, file, "Operation not permitted"};
  expect_document("events/clean.done@partial",
                  serialize_clean_result(CleanResult{3000, 1000, 1, {left}, {}, {}}));
  const PartlyCleaned part{file_id, file, 500, 3, kept};
  expect_document("events/clean.done@partly",
                  serialize_clean_result(CleanResult{3000, 2500, 7, {}, {}, {part}}));
  expect_document("events/clean.done@all_skipped",
                  serialize_clean_result(CleanResult{3000, 0, 0, {left, left}, {}, {}}));

  // The checked set must equal every document under contract/commands and contract/events, so a
  // document with no call here, or a check of a name with no document, fails the test.
  std::set<std::string> documents;
  for (const char* folder_name : {"commands", "events"}) {
    for (const auto& name : testing::contract_names(folder_name)) {
      documents.insert(std::string(folder_name) + "/" + name);
    }
  }
  EXPECT_EQ(checked, documents);
}

}  // namespace
}  // namespace bw
