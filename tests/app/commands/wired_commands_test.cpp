#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/commands/recording_bridge.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using Json = nlohmann::json;

struct WiredCommandTest : ::testing::Test {
  testing::TempHome home;
  testing::CommandFixture fixture;
};

// Calls that decode and reach their body: the reply is checked for its shape only, since the
// bodies have tests of their own.
TEST_F(WiredCommandTest, ArgumentsThatDecodeReachTheBody) {
  struct Case {
    const char* command;
    const char* payload;
    Json::value_t shape;
  };
  const std::vector<Case> cases = {
      {"get_history", "{}", Json::value_t::array},
      {"get_history", R"({"limit":null})", Json::value_t::array},
      {"get_history", R"({"limit":18446744073709551615})", Json::value_t::array},
      {"get_impact", "{}", Json::value_t::object},
      {"get_impact", R"({"recentLimit":0,"extra":"x"})", Json::value_t::object},
      {"get_lifetime_stats", "[1,2]", Json::value_t::object},
      {"check_trash_access", "null", Json::value_t::object},
      {"get_volumes", "{}", Json::value_t::array},
  };
  for (const Case& c : cases) {
    const auto answer = fixture.call(c.command, c.payload);
    ASSERT_TRUE(answer) << c.command;
    ASSERT_TRUE(answer->ok) << c.command << " " << c.payload << ": " << *answer->error;
    EXPECT_EQ(Json::parse(*answer->ok).type(), c.shape) << c.command << " " << c.payload;
  }
}

TEST_F(WiredCommandTest, BadArgumentsFailWithTheDecoderText) {
  struct Case {
    const char* command;
    const char* payload;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"get_history", R"({"limit":-1})", "invalid args `limit` for command `get_history`: "},
      {"get_history", R"({"limit":2.0})", "invalid args `limit` for command `get_history`: "},
      {"get_impact", R"({"recentLimit":"30"})",
       "invalid args `recentLimit` for command `get_impact`: "},
      {"reveal_path", "{}",
       "invalid args `path` for command `reveal_path`: command reveal_path missing required key "
       "path"},
      {"reveal_path", R"({"path":null})", "invalid args `path` for command `reveal_path`: "},
      {"get_native_file_icon", R"({"path":"/tmp","size":4294967296})",
       "invalid args `size` for command `get_native_file_icon`: "},
      {"get_native_file_icon", R"({"size":64})",
       "invalid args `path` for command `get_native_file_icon`: command get_native_file_icon "
       "missing required key path"},
      {"empty_trash", "{}",
       "invalid args `confirmed` for command `empty_trash`: command empty_trash missing required "
       "key confirmed"},
      {"empty_trash", R"({"confirmed":"yes"})",
       "invalid args `confirmed` for command `empty_trash`: "},
      {"submit_feedback", R"({"kind":"bug","email":"a@b.example"})",
       "invalid args `message` for command `submit_feedback`: command submit_feedback missing "
       "required key message"},
      {"submit_feedback", R"({"email":"a@b.example","message":"hi"})",
       "invalid args `kind` for command `submit_feedback`: command submit_feedback missing "
       "required key kind"},
  };
  for (const Case& c : cases) {
    const auto answer = fixture.call(c.command, c.payload);
    ASSERT_TRUE(answer) << c.command;
    ASSERT_TRUE(answer->error) << c.command << " " << c.payload << ": " << *answer->ok;
    EXPECT_TRUE(answer->error->starts_with(c.error_prefix))
        << c.command << " " << c.payload << ": " << *answer->error;
    EXPECT_FALSE(answer->error->ends_with(": ")) << "no reason: " << c.command;
  }
}

TEST_F(WiredCommandTest, IconOfAMissingFileFailsInItsBody) {
  const auto answer =
      fixture.call("get_native_file_icon", Json{{"path", (home / "gone.txt").string()}}.dump());
  ASSERT_TRUE(answer && answer->error);
  EXPECT_EQ(*answer->error, "This file is no longer available");
}

TEST_F(WiredCommandTest, RevealingAMissingPathFailsWithoutStartingTheOpener) {
  const auto answer =
      fixture.call("reveal_path", Json{{"path", (home / "gone.txt").string()}}.dump());
  ASSERT_TRUE(answer && answer->error);
  EXPECT_EQ(*answer->error, "This item is no longer available on disk");
}

TEST_F(WiredCommandTest, EmptyTrashRepliesTheCleanResult) {
  testing::write_file(home / ".Trash" / "old.txt", std::string(5000, 'o'));
  const std::uint64_t bytes = testing::allocated_bytes(home / ".Trash" / "old.txt");

  const auto unconfirmed = fixture.call("empty_trash", R"({"confirmed":false})");
  ASSERT_TRUE(unconfirmed && unconfirmed->error);
  EXPECT_EQ(*unconfirmed->error, "Empty Trash was not confirmed");

  const auto job = fixture.context.state->jobs->start_job(JobKind::clean);
  ASSERT_TRUE(job);
  const auto busy = fixture.call("empty_trash", R"({"confirmed":true})");
  ASSERT_TRUE(busy && busy->error);
  EXPECT_EQ(*busy->error, "another job is already running");
  EXPECT_TRUE(std::filesystem::exists(home / ".Trash" / "old.txt"));
  fixture.context.state->jobs->finish_job(*job, JobOutcome::completed);

  const auto emptied = fixture.call("empty_trash", R"({"confirmed":true})");
  ASSERT_TRUE(emptied && emptied->ok) << *emptied->error;
  EXPECT_EQ(*emptied->ok,
            "{\"requested_bytes\":" + std::to_string(bytes) +
                ",\"freed_bytes\":" + std::to_string(bytes) +
                ",\"files_moved\":1,\"skipped\":[],\"errors\":[],\"partly_cleaned\":[]}");
  EXPECT_FALSE(std::filesystem::exists(home / ".Trash" / "old.txt"));
}

}  // namespace
}  // namespace bw
