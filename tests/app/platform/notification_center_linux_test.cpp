/*
 * Runs the Linux notification centre over a state file in a temporary folder, with the session bus
 * pointed at a socket that does not exist. Each helper wraps one asynchronous centre call in
 * await_completion with a 10-second limit and takes its value, so a reply that never comes fails
 * the test. The authorisation prompt is a process-wide hook: each test sets its own, and TearDown
 * clears it. The tests cover remembering the user's answer, unanswered dialogs, requests that
 * share one dialog, trigger rules, replacement and removal that persist across a reopen, requests
 * that fell due while closed, and damaged state files kept aside.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/notification_center.hpp"
#include "storage/json_file.hpp"
#include "storage/whole_file.hpp"
#include "testing/deep_json.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The same limit bounds each reply wait and each `eventually` poll.
constexpr auto kLimit = 10s;

// The int is compared against the kAuthorization constants.
int status_of(NotificationCenter& center) {
  return await_completion<int>(
             kLimit, [&](auto reply) { center.get_notification_settings(std::move(reply)); })
      .value();
}

// The granted flag and the error text of one authorisation request.
std::pair<bool, std::optional<std::string>> ask(NotificationCenter& center) {
  using Answer = std::pair<bool, std::optional<std::string>>;
  // Pairing the flag with the error lets one EXPECT_EQ check both, as in the first test.
  return await_completion<Answer>(kLimit,
                                  [&](auto reply) {
                                    center.request_authorization(
                                        kAuthorizationOptionAlert | kAuthorizationOptionSound,
                                        [reply](bool granted, std::optional<std::string> error) {
                                          // `reply` is captured by value because the centre may
                                          // answer after this lambda returns, as the shared-dialog
                                          // test shows.
                                          reply(Answer{granted, std::move(error)});
                                        });
                                  })
      .value();
}

// Yields the centre's refusal text, or nullopt when the request is accepted.
std::optional<std::string> add(NotificationCenter& center, NotificationRequest request) {
  return await_completion<std::optional<std::string>>(
             kLimit, [&](auto reply) { center.add_request(std::move(request), std::move(reply)); })
      .value();
}

// Keeps the centre's order, which the tests compare as a sequence.
std::vector<std::string> pending_ids(NotificationCenter& center) {
  const auto pending = await_completion<std::vector<NotificationRequest>>(
      kLimit, [&](auto reply) { center.get_pending_requests(std::move(reply)); });
  std::vector<std::string> ids;
  for (const auto& request : pending.value()) ids.push_back(request.identifier);
  return ids;
}

std::vector<DeliveredNotification> delivered(NotificationCenter& center) {
  return await_completion<std::vector<DeliveredNotification>>(
             kLimit, [&](auto reply) { center.get_delivered_notifications(std::move(reply)); })
      .value();
}

// Polls until `done` holds, for at most 10 seconds; the timer thread works on its own time.
template <typename Done>
bool eventually(Done&& done) {
  // The condition is checked before the clock, so a condition already true returns at once without
  // sleeping.
  const auto give_up = std::chrono::steady_clock::now() + kLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The title carries the interval through std::to_string, so request("once", 3600) is titled "Title
// 3600.000000".
NotificationRequest request(std::string id, double seconds, bool repeats = false) {
  return {std::move(id), {"Title " + std::to_string(seconds), "Body"}, {seconds, repeats}};
}

// A centre over a state file in a temporary folder, on a session bus that does not exist, so
// that nothing reaches a real desktop.
class LinuxCenterTest : public ::testing::Test {
 protected:
  // Every call opens a fresh centre on the same file; reopening is how the tests check what
  // persisted.
  std::shared_ptr<NotificationCenter> open_center() {
    return make_system_notification_center(state_file());
  }
  std::filesystem::path state_file() const { return dir_ / "support/notifications.json"; }
  // A missing or unparsable file yields a default Json instead of stopping the test.
  Json state_on_disk() const {
    return parse_json_strict(read_whole_file(state_file()).value_or("")).value_or(Json());
  }
  // Clearing the hook keeps the centre from calling a lambda whose captured locals, such as
  // `asked`, belong to a finished test.
  void TearDown() override { set_authorization_prompt(nullptr); }

  testing::TempDir dir_;
  // Declared after `dir_` because members are built in declaration order and this address needs
  // the folder's path.
  testing::ScopedEnv no_bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()};
};

TEST_F(LinuxCenterTest, TheUsersAnswerIsAskedOnceAndRemembered) {
  for (const bool answer : {true, false}) {
    // Each pass starts with no stored answer, so the first status is not determined.
    std::filesystem::remove(state_file());
    int asked = 0;
    set_authorization_prompt([&](std::function<void(bool)> reply) {
      ++asked;
      reply(answer);
    });
    const int expected = answer ? kAuthorizationAuthorized : kAuthorizationDenied;
    {
      auto center = open_center();
      EXPECT_EQ(status_of(*center), kAuthorizationNotDetermined);
      EXPECT_EQ(ask(*center), std::make_pair(answer, std::optional<std::string>()));
      EXPECT_EQ(status_of(*center), expected);
      // A second request on the same centre reuses the answer without prompting.
      EXPECT_EQ(ask(*center).first, answer);
    }
    // The first centre was destroyed at the block's end, so the answer here comes from the file;
    // `asked` staying 1 across the asks and the reopen proves it.
    auto reopened = open_center();
    EXPECT_EQ(status_of(*reopened), expected);
    EXPECT_EQ(ask(*reopened).first, answer);
    EXPECT_EQ(asked, 1) << answer;
  }
}

TEST_F(LinuxCenterTest, NoDialogOrAClosedOneIsNoAnswerAndAsksAgainNextTime) {
  // No prompt is installed here, so asking fails with an error and leaves the status undetermined.
  auto center = open_center();
  const auto without = ask(*center);
  EXPECT_FALSE(without.first);
  EXPECT_EQ(without.second, "No dialog is available to ask for permission");
  EXPECT_EQ(status_of(*center), kAuthorizationNotDetermined);

  int asked = 0;
  set_authorization_prompt([&](std::function<void(bool)>) { ++asked; });  // dropped unanswered
  const auto closed = ask(*center);
  EXPECT_FALSE(closed.first);
  EXPECT_EQ(closed.second, "The permission dialog closed without an answer");
  EXPECT_EQ(status_of(*center), kAuthorizationNotDetermined);
  // Undetermined means the next request prompts again, so `asked` reaches 2.
  ask(*center);
  EXPECT_EQ(asked, 2);
}

TEST_F(LinuxCenterTest, RequestsWhileTheDialogIsOpenShareItsOneAnswer) {
  std::function<void(bool)> open_dialog;
  int asked = 0;
  set_authorization_prompt([&](std::function<void(bool)> reply) {
    ++asked;
    open_dialog = std::move(reply);
  });
  auto center = open_center();
  std::vector<bool> answers;
  for (int i = 0; i < 2; ++i) {
    // Both requests arrive while the first prompt still holds its reply, so only one prompt is
    // made and neither callback has run yet.
    center->request_authorization(
        0, [&](bool granted, std::optional<std::string>) { answers.push_back(granted); });
  }
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(answers.empty());
  // Answering the one dialog runs both waiting callbacks, in the order they were made.
  open_dialog(true);
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

TEST_F(LinuxCenterTest, WhatTheCentreSchedules) {
  set_authorization_prompt([](std::function<void(bool)> reply) { reply(true); });
  auto center = open_center();
  // Before authorisation, any request is refused.
  EXPECT_EQ(add(*center, request("early", 3600)),
            "Notifications are not allowed for this application");
  ask(*center);

  struct Case {
    NotificationRequest request;
    std::optional<std::string> error;
  };
  // Repeating triggers have a 60-second floor, so 59.5 is refused and 60 is accepted; a second
  // "once" replaces the first, leaving one entry.
  const std::vector<Case> cases = {
      {request("zero", 0), "The trigger's time interval must be greater than 0"},
      {request("negative", -5), "The trigger's time interval must be greater than 0"},
      {request("short repeat", 59.5, true),
       "A repeating trigger's time interval must be at least 60 seconds"},
      {request("repeat", 60, true), std::nullopt},
      {request("once", 3600), std::nullopt},
      {request("once", 7200), std::nullopt},  // takes the place of the first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(add(*center, c.request), c.error) << c.request.identifier;
  }
  EXPECT_EQ(pending_ids(*center), (std::vector<std::string>{"repeat", "once"}));

  // An unknown identifier such as "missing" is ignored; the reopen shows the removal reached the
  // file.
  center->remove_pending_requests({"repeat", "missing"});
  center.reset();
  auto reopened = open_center();
  EXPECT_EQ(pending_ids(*reopened), std::vector<std::string>{"once"});
}

// At the next start the requests that fell due while the program was closed are taken: a
// repeating one re-armed on its own beat, the others dropped. With no desktop to show them,
// none is recorded as delivered; the delivery recorded before stays as it was.
TEST_F(LinuxCenterTest,
       RequestsDueWhileClosedAreTakenAtTheNextStartButNotDeliveredWithoutADesktop) {
  const std::uint64_t now = unix_now_ms();
  // With 150 s gone on a 60 s beat, the next beat is three beats after the old due time:
  // repeat_due + 180'000, which is 30 s from now.
  const std::uint64_t repeat_due = now - 150'000;  // 2.5 beats of 60 s ago
  Json state = Json::parse(R"({"authorization_status": 2, "pending": [], "delivered": [
      {"identifier": "brackenwolde-scan-reminder-0", "title": "T", "body": "B",
       "delivered_at_ms": 5}]})");
  // A one-shot request due long ago, which is dropped at start.
  state["pending"].push_back(Json{{"identifier", "brackenwolde-scan-reminder-0"},
                                  {"title", "Once"},
                                  {"body", "B"},
                                  {"interval_seconds", 5.0},
                                  {"repeats", false},
                                  {"due_at_ms", 1000}});
  state["pending"].push_back(Json{{"identifier", "daily"},
                                  {"title", "Again"},
                                  {"body", "B"},
                                  {"interval_seconds", 60.0},
                                  {"repeats", true},
                                  {"due_at_ms", repeat_due}});
  // Due in an hour, so it stays pending untouched.
  state["pending"].push_back(Json{{"identifier", "later"},
                                  {"title", "Later"},
                                  {"body", "B"},
                                  {"interval_seconds", 60.0},
                                  {"repeats", false},
                                  {"due_at_ms", now + 3'600'000}});
  ASSERT_TRUE(write_json_file(state_file(), state));

  auto center = open_center();
  // The start-up pass runs on the timer thread, so the test waits for the file to drop from three
  // entries to two.
  ASSERT_TRUE(eventually([&] { return state_on_disk()["pending"].size() == 2; }))
      << state_on_disk().dump();
  EXPECT_EQ(pending_ids(*center), (std::vector<std::string>{"daily", "later"}));
  const auto shown = delivered(*center);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].identifier, "brackenwolde-scan-reminder-0");
  // Delivery dates are in seconds, so the stored 5 ms reads as 0.005.
  EXPECT_EQ(shown[0].date, 0.005);
  // With no bus there is no desktop to show notifications.
  EXPECT_FALSE(center->can_show_notifications());
  // The repeating one is re-armed on its own beat, once, not made up for each missed beat.
  const Json disk = state_on_disk();
  EXPECT_EQ(disk["pending"][0]["due_at_ms"].get<std::uint64_t>(), repeat_due + 180'000);
  // The dropped "Once" request was not appended to the delivered list.
  EXPECT_EQ(disk["delivered"], state["delivered"]);
}

// A stored request with a trigger the centre would refuse is damage too, not something to run:
// a repeating one without an interval would have no next time.
TEST_F(LinuxCenterTest, AStoredTriggerTheCentreWouldRefuseIsDamage) {
  // Four stored triggers the centre would refuse: zero, tiny and 59-second repeating intervals,
  // and a negative one-shot interval.
  for (const char* trigger : {R"("interval_seconds": 0, "repeats": true)",
                              R"("interval_seconds": 0.0001, "repeats": true)",
                              R"("interval_seconds": 59, "repeats": true)",
                              R"("interval_seconds": -5, "repeats": false)"}) {
    testing::write_file(state_file(),
                        std::string(R"({"authorization_status": 2, "pending": [{"identifier": "r",
                        "title": "T", "body": "B", )") +
                            trigger + R"(, "due_at_ms": 0}], "delivered": []})");
    auto center = open_center();
    // Time for the timer to reach a request that was due long ago.
    std::this_thread::sleep_for(200ms);
    // The whole file counts as damaged, so even its stored status is not taken.
    EXPECT_EQ(status_of(*center), kAuthorizationNotDetermined) << trigger;
    EXPECT_TRUE(pending_ids(*center).empty()) << trigger;
    EXPECT_TRUE(delivered(*center).empty()) << trigger;
  }
}

TEST_F(LinuxCenterTest, ADamagedStateFileIsACentreNeverUsedAndIsKeptAsideAtTheFirstWrite) {
  // A request that is an empty object, and JSON nested past the readers' limit, both at top level
  // and inside a request.
  std::vector<std::string> damaged_files = {
      R"({"authorization_status": 2, "pending": [{}], "delivered": []})"};
  // Nested past the readers' limit, beside the lists and inside a request.
  for (const testing::DeepJson& deep : testing::deep_json_values()) {
    damaged_files.push_back(R"({"authorization_status": 2, "pending": [], "delivered": [],
                                "notes": )" +
                            deep.text + "}");
    damaged_files.push_back(R"({"authorization_status": 2, "pending": [{"identifier": "r",
        "title": "T", "body": "B", "interval_seconds": 3600, "repeats": false,
        "due_at_ms": 0, "notes": )" +
                            deep.text + "}], \"delivered\": []}");
  }
  set_authorization_prompt([](std::function<void(bool)> reply) { reply(true); });
  for (const std::string& damaged : damaged_files) {
    // Truncated so the deeply nested texts do not flood failure messages.
    const std::string shown = damaged.substr(0, 200);
    // Removing the whole folder leaves exactly one kept-aside file per round.
    std::filesystem::remove_all(state_file().parent_path());
    testing::write_file(state_file(), damaged);
    {
      auto center = open_center();
      EXPECT_EQ(status_of(*center), kAuthorizationNotDetermined) << shown;
      EXPECT_TRUE(pending_ids(*center).empty()) << shown;
      // A damaged file gives a centre that behaves as new; this ask and add are the first writes,
      // which move the old file aside.
      EXPECT_TRUE(ask(*center).first);
      EXPECT_EQ(add(*center, request("later", 3600)), std::nullopt);
    }
    EXPECT_EQ(state_on_disk()["pending"].size(), 1u) << shown;
    // What the damaged file held is still there to recover, once, beside the new one.
    const auto kept = testing::kept_aside(state_file());
    ASSERT_EQ(kept.size(), 1u) << shown;
    // The kept copy is named "notifications.json.unreadable-" plus a suffix, and it holds the
    // damaged text byte for byte.
    EXPECT_TRUE(kept.begin()->first.starts_with("notifications.json.unreadable-"));
    EXPECT_TRUE(kept.begin()->second == damaged) << shown;
  }

  // A folder in the file's place is moved aside too, and the state is written.
  std::filesystem::remove_all(state_file().parent_path());
  // A folder with a child sits where the state file should be.
  std::filesystem::create_directories(state_file() / "inside");
  {
    auto center = open_center();
    EXPECT_TRUE(ask(*center).first);
  }
  EXPECT_EQ(state_on_disk()["authorization_status"], kAuthorizationAuthorized);
  const auto folder_kept = testing::kept_aside(state_file());
  ASSERT_EQ(folder_kept.size(), 1u);
  // The folder is moved aside whole, its "inside" child with it.
  EXPECT_TRUE(std::filesystem::is_directory(state_file().parent_path() /
                                            folder_kept.begin()->first / "inside"));
}

}  // namespace
}  // namespace bw
