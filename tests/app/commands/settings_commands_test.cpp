/*
 * Drives the settings and notification commands through a CommandFixture inside a temporary home,
 * and checks each reply against the settings file read back with read_settings. Corrections,
 * limits from the contract document and refusals are checked on set_settings, where a refusal must
 * leave the saved file byte for byte as it was. Reminder tests use a ScopedCenter that records
 * reminders added, removed, pending and delivered, and they call reminder_check directly as well
 * as through get_settings.
 */
#include "commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/commands/recording_bridge.hpp"
#include "app/reminders/recording_center.hpp"
#include "reminders/reminder_check.hpp"
#include "reminders/reminder_schedule.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_reader.hpp"
#include "state/settings_writer.hpp"
#include "storage/whole_file.hpp"
#include "testing/fixture_files.hpp"
#include "testing/json_shape.hpp"
#include "testing/temp_home.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// Milliseconds in a day: 86,400 seconds times 1000.
constexpr std::uint64_t kDay = 86'400'000;

// home is declared before fixture, so it is constructed first and destroyed last.
struct SettingsCommandTest : ::testing::Test {
  // The reply as JSON, or the error text as a JSON string.
  Json set(const Json& settings) {
    const auto answer = fixture.call("set_settings", Json{{"settings", settings}}.dump());
    // An error comes back as a JSON string, so a test can compare it with the message text or
    // check is_string().
    if (answer->error) return Json(*answer->error);
    return Json::parse(*answer->ok);
  }
  Json get() { return Json::parse(*fixture.call("get_settings")->ok); }
  // "<missing>" makes a comparison with a saved file fail visibly when no file was written.
  std::string file() { return read_whole_file(settings_path()).value_or("<missing>"); }

  testing::TempHome home;
  testing::CommandFixture fixture;
};

TEST_F(SettingsCommandTest, CorrectionsAreStoredAndReplied) {
  struct Case {
    const char* key;
    Json sent;
    Json stored;
  };
  // Each value is clamped or normalised: a days value of 0 becomes 1 and 5000 becomes 3650, an
  // unknown unit or appearance falls back to "days" or "dark", and the folder list drops relative,
  // empty and space-led entries, removes the duplicate "/b" and comes back sorted.
  const std::vector<Case> cases = {
      {"downloads_age_days", 0, 1},
      {"downloads_age_days", 5000, 3650},
      {"large_file_age_days", 0, 1},
      {"keep_android_avds", 0, 0},
      {"keep_android_avds", 50, 20},
      {"large_file_min_bytes", 0, 1048576},
      {"confirm_large_bytes", 10, 1073741824},
      {"reminder_interval_value", 0, 1},
      {"reminder_interval_value", 366, 365},
      {"reminder_interval_unit", "Weeks", "days"},
      {"reminder_interval_unit", "months", "months"},
      {"appearance", "blue", "dark"},
      {"appearance", "light", "light"},
      {"excluded_paths", Json::array({"/b", "rel/x", "", "/a", "/b", " /c"}),
       Json::array({"/a", "/b"})},
      // A NUL byte would cut the entry short to "/", excluding everything.
      {"excluded_paths", Json::array({std::string("/\0/etc", 6), "/a"}), Json::array({"/a"})},
  };
  for (const Case& c : cases) {
    const Json reply = set(Json{{c.key, c.sent}});
    ASSERT_TRUE(reply.is_object()) << c.key << ": " << reply;
    EXPECT_EQ(reply[c.key], c.stored) << c.key << " " << c.sent;
    // The file's settings must equal the reply's, so what the reply shows is what was stored.
    EXPECT_EQ(read_settings(file()).value(), read_settings(reply.dump()).value()) << c.key;
  }
}

// The ranges and the folder cap are the contract's list, which the page's Settings form reads.
TEST_F(SettingsCommandTest, NumbersAreHeldToTheContractsLimits) {
  const Json limits = testing::contract_document("settings_limits");
  // A key with min 1 and max 365 is sent 0, 1, 365 and 366 and must come back as 1, 1, 365 and
  // 365.
  for (const auto& [key, range] : limits.items()) {
    if (!range.contains("min")) continue;
    const std::uint64_t min = range["min"];
    // Skipped at 0 so the unsigned min - 1 does not wrap to UINT64_MAX.
    if (min > 0) {
      EXPECT_EQ(set(Json{{key, min - 1}})[key], min) << key;
    }
    EXPECT_EQ(set(Json{{key, min}})[key], min) << key;
    // A key with no max has no upper bound, so the max + 1 step is skipped to avoid wrapping to 0.
    const std::uint64_t max = range.value("max", UINT64_MAX);
    EXPECT_EQ(set(Json{{key, max}})[key], max) << key;
    if (max < UINT64_MAX) {
      EXPECT_EQ(set(Json{{key, max + 1}})[key], max) << key;
    }
  }
  // Exactly cap folders are kept; one more is refused outright rather than trimmed.
  const std::size_t cap = limits["excluded_paths"]["max_count"];
  Json folders = Json::array();
  for (std::size_t i = 0; i < cap; ++i) folders.push_back("/folder" + std::to_string(i));
  EXPECT_EQ(set(Json{{"excluded_paths", folders}})["excluded_paths"].size(), cap);
  folders.push_back("/one-more");
  EXPECT_EQ(set(Json{{"excluded_paths", folders}}), Json(std::string(kTooManyExcluded)));
}

TEST_F(SettingsCommandTest, AMissingKeyTakesItsDefaultNotItsCurrentValue) {
  ASSERT_EQ(set(Json{{"scan_optional", false}})["scan_optional"], false);
  // Sending only expert_mode resets scan_optional to its default of true, because the record sent
  // replaces the stored one.
  EXPECT_EQ(set(Json{{"expert_mode", false}})["scan_optional"], true);
}

TEST_F(SettingsCommandTest, RefusalsSaveNothing) {
  ASSERT_TRUE(set(Json{{"downloads_age_days", 7}}).is_object());
  const std::string saved = file();
  std::vector<std::string> many, collapsing;
  for (int i = 0; i < 65; ++i) many.push_back("/f" + std::to_string(i));
  // 66 entries with two repeats collapse to 64, which the cap accepts, so the count is taken after
  // duplicates are removed.
  for (int i = 0; i < 64; ++i) collapsing.push_back("/g" + std::to_string(i));
  collapsing.push_back("/g1");
  collapsing.push_back("/g2");

  EXPECT_EQ(set(Json{{"expert_mode", true},
                     {"scan_safe", false},
                     {"scan_rebuildable", false},
                     {"scan_optional", false}}),
            "Keep at least one scan category enabled");
  EXPECT_EQ(set(Json{{"excluded_paths", many}}), "You can exclude at most 64 folders");
  // No folder has a path longer than the system allows.
  const std::string longest = "/" + std::string(kExcludedPathBytesLimit - 1, 'a');
  EXPECT_EQ(set(Json{{"excluded_paths", {"/b", longest + "a"}}}),
            "An excluded folder's path can be at most 4095 bytes long");
  // A wrong type fails argument parsing, before any correction is applied.
  const Json wrong = set(Json{{"expert_mode", "yes"}});
  ASSERT_TRUE(wrong.is_string());
  EXPECT_TRUE(
      wrong.get<std::string>().starts_with("invalid args `settings` for command `set_settings`: "))
      << wrong;
  // None of the four refusals above touched the file or the stored value.
  EXPECT_EQ(file(), saved);
  EXPECT_EQ(get()["downloads_age_days"], 7);

  // These two saves come after the unchanged-file check because they do write.
  EXPECT_EQ(set(Json{{"excluded_paths", collapsing}})["excluded_paths"].size(), 64u);
  EXPECT_EQ(set(Json{{"excluded_paths", {longest}}})["excluded_paths"], Json::array({longest}));
}

TEST_F(SettingsCommandTest, DuplicateKeysAndFractionsAreReadFromTheTextAsSent) {
  // The raw text is sent so its exact keys and number forms reach the command; a number written as
  // 30.0 is refused even though its value is whole.
  for (const std::string text :
       {R"({"settings": {"reminder_interval_days": 7, "reminder_interval_value": 7}})",
        R"({"settings": {"downloads_age_days": 30.0}})"}) {
    const auto answer = fixture.call("set_settings", text);
    ASSERT_TRUE(answer->error.has_value()) << text;
  }
}

TEST_F(SettingsCommandTest, AFolderThatCannotBeCreatedFailsWithTheSystemsText) {
  // A plain file where the Library folder belongs stops the save, and the system's error text is
  // passed through unchanged.
  testing::write_file(home / "Library", "not a folder");
  EXPECT_EQ(set(Json{{"downloads_age_days", 9}}), "Not a directory (os error 20)");
  // 30 is the default, so nothing was saved.
  EXPECT_EQ(get()["downloads_age_days"], 30);
}

TEST_F(SettingsCommandTest, ReminderTimesAndRescheduling) {
  testing::ScopedCenter center;
  // On with no time: one interval from now, and scheduled.
  const std::uint64_t before = unix_now_ms();
  const Json on = set(Json{{"reminder_enabled", true}, {"reminder_interval_value", 2}});
  const std::uint64_t after = unix_now_ms();
  ASSERT_TRUE(on.is_object()) << on;
  EXPECT_GE(on["reminder_next_at_ms"].get<std::uint64_t>(), before + 2 * kDay);
  EXPECT_LE(on["reminder_next_at_ms"].get<std::uint64_t>(), after + 2 * kDay);
  EXPECT_EQ(center->added.size(), 1u);

  // The same record again saves but does not reschedule.
  const std::size_t removals = center->removals.size();
  // Sending the reply back unchanged must not remove and re-add the reminder.
  EXPECT_EQ(set(on), on);
  EXPECT_EQ(center->removals.size(), removals);

  // Off while sending a time: null, and the pending reminders are removed.
  Json off = on;
  off["reminder_enabled"] = false;
  EXPECT_TRUE(set(off)["reminder_next_at_ms"].is_null());
  EXPECT_EQ(center->removals.size(), removals + 1);
  EXPECT_TRUE(center->pending.empty());

  // On with a past time: kept as sent.
  Json past = on;
  // A time in the past is kept as sent rather than moved forward.
  past["reminder_next_at_ms"] = 5;
  EXPECT_EQ(set(past)["reminder_next_at_ms"], 5);
}

TEST_F(SettingsCommandTest, GetSettingsCatchUp) {
  struct Case {
    const char* what;
    bool in_bundle;
    std::uint64_t delivered_before_due;
    bool moves;
  };
  const std::vector<Case> cases = {{"delivered 3 s before", true, 3000, true},
                                   {"delivered 6 s before", true, 6000, false},
                                   {"outside a bundle", false, 3000, false}};
  for (const Case& c : cases) {
    testing::ScopedCenter center(c.in_bundle);
    const std::uint64_t now = unix_now_ms();
    // due + 3 days is one second in the past, so the next future step is due + 4 days.
    const std::uint64_t due = now - 3 * kDay - 1000;  // three daily intervals and a second ago
    Settings s = default_settings();
    s.reminder_enabled = true;
    s.reminder_interval_value = 1;
    s.reminder_next_at_ms = due;
    ASSERT_TRUE(save_settings(*fixture.context.state, s));
    // Delivery times are in seconds, so the millisecond value is divided by 1000; a delivery 3 s
    // before due moves the schedule, while one 6 s before due, or any delivery outside a bundle,
    // leaves it.
    center->delivered = {
        {"brackenwolde-scan-reminder-0", static_cast<double>(due - c.delivered_before_due) / 1000}};

    const Json reply = get();
    const std::uint64_t expected = c.moves ? due + 4 * kDay : due;
    EXPECT_EQ(reply["reminder_next_at_ms"], expected) << c.what;
    EXPECT_EQ(read_settings(file()).value().reminder_next_at_ms, expected) << c.what;
    // get_settings only moves the stored time and never schedules a reminder.
    EXPECT_TRUE(center->added.empty()) << c.what;
  }
}

TEST_F(SettingsCommandTest, ReminderCheckRestartsAWeeklyScheduleFromNow) {
  testing::ScopedCenter center;
  Settings s = default_settings();
  s.reminder_enabled = true;
  s.reminder_interval_value = 1;
  s.reminder_interval_unit = "weeks";
  // A next time 60 days away, longer than one weekly interval, is replaced by one week from the
  // check.
  s.reminder_next_at_ms = unix_now_ms() + 60 * kDay;
  ASSERT_TRUE(save_settings(*fixture.context.state, s));

  const std::uint64_t before = unix_now_ms();
  reminder_check(fixture.context.state);
  const std::uint64_t after = unix_now_ms();

  const auto stored = read_settings(file()).value().reminder_next_at_ms.value();
  EXPECT_GE(stored, before + 7 * kDay);
  EXPECT_LE(stored, after + 7 * kDay);
  ASSERT_EQ(center->added.size(), 1u);
  // 604800 is 7 × 86,400 seconds, and the trigger repeats.
  EXPECT_EQ(center->added[0].trigger, (TimeIntervalTrigger{604800, true}));
}

TEST_F(SettingsCommandTest, ReminderCheckWithRemindersOffRemovesThePendingOnes) {
  testing::ScopedCenter center;
  // Default settings have reminders off, so the check removes the pending reminder while the
  // delivered one stays.
  center->pending = {{"brackenwolde-scan-reminder-4", {}, {}}};
  center->delivered = {{"brackenwolde-scan-reminder-0", 1}};
  reminder_check(fixture.context.state);
  EXPECT_TRUE(center->pending.empty());
  EXPECT_EQ(center->delivered.size(), 1u);
  EXPECT_TRUE(center->added.empty());
}

TEST_F(SettingsCommandTest, NotificationCommandsOnTheBlockingPool) {
  {
    // Outside a bundle, status and request answer "unavailable" and the test reminder is refused.
    testing::ScopedCenter outside(/*in_bundle=*/false);
    EXPECT_EQ(*fixture.call("get_notification_permission_status")->ok, "\"unavailable\"");
    EXPECT_EQ(*fixture.call("request_notification_permission")->ok, "\"unavailable\"");
    EXPECT_EQ(*fixture.call("test_scan_reminder")->error,
              "System notifications require the installed Brackenwolde.app");
  }
  testing::ScopedCenter center;
  center->authorization = kAuthorizationNotDetermined;
  center->authorization_answer = false;
  EXPECT_EQ(*fixture.call("request_notification_permission")->ok, "\"denied\"");
  center->authorization = kAuthorizationDenied;
  EXPECT_EQ(*fixture.call("request_notification_permission")->ok, "\"denied\"");
  // Only the first, not-determined state produced a request; the denied state is answered without
  // asking.
  EXPECT_EQ(center->authorization_requests, 1);  // denied is not asked again

  center->authorization = kAuthorizationAuthorized;
  EXPECT_EQ(*fixture.call("get_notification_permission_status")->ok, "\"granted\"");
  EXPECT_EQ(*fixture.call("test_scan_reminder")->ok, R"({"ok":true})");
}

}  // namespace
}  // namespace bw
