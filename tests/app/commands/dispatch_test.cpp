/*
 * Checks the command dispatcher: the table matches the contract's list of commands, lookup is by
 * exact name, a command without arguments answers whatever its payload, and cancel_job reports its
 * errors. The last test builds echo rows with command_row in each RunMode and runs them through
 * run_command. It shows that every call is answered exactly once, that a throwing body becomes a
 * "task failed:" error, and that bad arguments stop a call before its body runs. Calls go through
 * CommandFixture, which waits for the RecordingReply's answer.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "recording_bridge.hpp"
#include "testing/json_shape.hpp"

namespace bw {
namespace {

using testing::Answer;
using testing::CommandFixture;
using testing::RecordingReply;

// The table holds the commands that have a reply document in contract/, the list the page's
// tests read too.
TEST(CommandTable, HoldsEachCommandOfTheContractOnce) {
  std::set<std::string> seen;
  // find_command must return the table's own row, not a copy, and a duplicate name would make that
  // lookup ambiguous.
  for (const auto& row : command_table()) {
    EXPECT_TRUE(seen.insert(std::string(row.name)).second) << row.name << " twice";
    EXPECT_EQ(find_command(row.name), &row);
  }
  const auto names = testing::contract_names("commands");
  // The names must equal the contract's command documents, so adding a command without a document,
  // or the reverse, fails here.
  EXPECT_EQ(seen, std::set<std::string>(names.begin(), names.end()));
}

TEST(Dispatch, NamesMatchExactlyOrTheShellAnswersNotFound) {
  CommandFixture fixture;
  // Case changes, surrounding spaces, prefixes and extensions of a real name all miss, as does the
  // empty name; nullopt means handle_invoke declined and nothing answered.
  for (const char* name : {"Get_App_Version", "GET_APP_VERSION", "get_app_version ",
                           " get_app_version", "get_app", "get_app_versions", "", "Scan_Disk"}) {
    EXPECT_EQ(fixture.call(name), std::nullopt) << '"' << name << '"';
  }
  EXPECT_EQ(command_not_found_message("Scan_Disk"), "Command Scan_Disk not found");
  const auto answer = fixture.call("get_app_version");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->ok, "\"0.2.4\"");
}

TEST(Dispatch, ACommandWithoutArgumentsIgnoresThePayload) {
  CommandFixture fixture;
  // Object, array, invalid text and bytes all leave get_app_version unaffected, and a count of 1
  // shows it answered once.
  for (auto payload : {InvokePayload(JsonPayload{"{\"x\":1}"}), InvokePayload(JsonPayload{"[]"}),
                       InvokePayload(JsonPayload{"not json"}), InvokePayload(BytesPayload{{1}})}) {
    const auto answer = fixture.call("get_app_version", std::move(payload));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->ok, "\"0.2.4\"");
    EXPECT_EQ(answer->count, 1);
  }
}

TEST(Dispatch, CancelJob) {
  CommandFixture fixture;
  EXPECT_EQ(fixture.call("cancel_job", R"({"jobId":"abc"})")->error, "job not found: abc");
  // Column 13 is the last l of null in {"jobId":null}.
  EXPECT_EQ(fixture.call("cancel_job", R"({"jobId":null})")->error,
            "invalid args `jobId` for command `cancel_job`: invalid type: null, expected a string "
            "at line 1 column 13");
  EXPECT_EQ(fixture.call("cancel_job", "{}")->error,
            "invalid args `jobId` for command `cancel_job`: command cancel_job missing required "
            "key jobId");
  const auto job = fixture.context.state->jobs->start_job(JobKind::scan);
  ASSERT_TRUE(job.has_value());
  // A wrong id is refused and leaves the running job's cancel flag unset.
  EXPECT_EQ(fixture.call("cancel_job", R"({"jobId":"other"})")->error, "job not found: other");
  EXPECT_FALSE(fixture.context.state->jobs->is_cancel_requested());
  const auto answer = fixture.call("cancel_job", "{\"jobId\":\"" + *job + "\"}");
  EXPECT_EQ(answer->ok, R"({"ok":true})");
  EXPECT_TRUE(fixture.context.state->jobs->is_cancel_requested());
}

// Rows of each mode, built as the table builds them.
struct EchoArgs {
  std::string text;
};
// The decode error is passed on as CommandArgs gave it, prefix and all, as the third case expects.
std::expected<EchoArgs, std::string> decode_echo(const CommandArgs& args) {
  auto text = args.string("text");
  if (!text) return std::unexpected(text.error());
  return EchoArgs{*text};
}
CommandResult echo_body(const CommandContext& context, EchoArgs args) {
  // The throwing case fails before emit, so it sends no event.
  if (args.text == "throw") throw std::runtime_error("the body broke");
  context.events->emit("echo:seen", "\"" + args.text + "\"");
  return "\"" + args.text + "\"";
}

TEST(Dispatch, EveryModeAnswersOnceAndAFailingBodyBecomesItsText) {
  CommandFixture fixture;
  for (const RunMode mode :
       {RunMode::sync, RunMode::sync_then_task, RunMode::async, RunMode::blocking}) {
    // command_row builds a row from the decode and body functions as the real table does, here
    // under the name echo.
    const CommandRow row = command_row<decode_echo, echo_body>("echo", mode);
    const std::vector<std::pair<std::string, Answer>> cases = {
        {R"({"text":"hi"})", Answer{"\"hi\"", std::nullopt, 1}},
        {R"({"text":"throw"})", Answer{std::nullopt, "task failed: the body broke", 1}},
        {R"({"text":3})",
         Answer{std::nullopt,
                "invalid args `text` for command `echo`: invalid type: integer `3`, expected a "
                "string at line 1 column 9",
                1}},
    };
    for (const auto& [payload, expected] : cases) {
      auto reply = std::make_shared<RecordingReply>();
      // A fresh RecordingReply for each call, so count shows how often this call alone was
      // answered.
      run_command(row, fixture.context, InvokeCall{"echo", JsonPayload{payload}, reply});
      const Answer answer = reply->wait();
      EXPECT_EQ(answer.ok, expected.ok) << payload;
      EXPECT_EQ(answer.error, expected.error) << payload;
      EXPECT_EQ(answer.count, 1);
    }
  }
  // Decoding failed before the body ran, so only the successful calls emitted.
  EXPECT_EQ(fixture.emitter->events().size(), 4u);
}

}  // namespace
}  // namespace bw
