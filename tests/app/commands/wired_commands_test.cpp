/*
 * Drives commands end to end through a fixture that takes a command name and a JSON argument text
 * and returns an optional answer holding either an ok reply text or an error text. Table-driven
 * cases check that arguments which decode reach the command body, and that bad ones fail with the
 * decoder's text naming the field. A derived fixture installs a logging script as the system
 * opener and lists two files whose names read alike as lossy text in the catalog. The reveal and
 * icon tests can then see which exact path bytes each call acted on. The trash test walks the
 * unconfirmed, busy and successful cases in that order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/recording_bridge.hpp"
#include "catalog/catalog_item.hpp"
#include "testing/catalog_fixture.hpp"
#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Every path the tests create is built under home, and fixture is both the way into the commands
// and the holder of the state they share, reached through fixture.context.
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
    // Only the JSON type the ok text parses to is checked, never the values inside it.
    Json::value_t shape;
  };
  // The payloads cover edges the decoder must accept: a null limit, the largest unsigned 64-bit
  // value as limit, a zero recentLimit beside an unknown key, and a non-object payload such as an
  // array or null for commands that take no arguments.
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
    // An empty optional stops the case here, before the lines that dereference it.
    ASSERT_TRUE(answer) << c.command;
    // The streamed message is built only when the assertion fails, so error is read just in the
    // case where no ok reply came back.
    ASSERT_TRUE(answer->ok) << c.command << " " << c.payload << ": " << *answer->error;
    // If the ok text is not JSON, parse throws, and gtest reports the exception as a failure of
    // this test.
    EXPECT_EQ(Json::parse(*answer->ok).type(), c.shape) << c.command << " " << c.payload;
  }
}

TEST_F(WiredCommandTest, BadArgumentsFailWithTheDecoderText) {
  struct Case {
    const char* command;
    const char* payload;
    // Only the start of the error is fixed; where the decoder's own reason varies, the case gives
    // the prefix up to the colon.
    std::string error_prefix;
  };
  // Each case breaks one argument: a negative or fractional number, a number given as text, a
  // missing or null required key, a size of 2^32 (one past the 32-bit unsigned range), or a
  // boolean given as a string. The field named is the failing one even when other keys are
  // present.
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
    // A prefix ending in a colon only proves the field was named, so this also requires some
    // reason text after it.
    EXPECT_FALSE(answer->error->ends_with(": ")) << "no reason: " << c.command;
  }
}

// These arguments decode, so the failure has to come from the body finding nothing at the path.
TEST_F(WiredCommandTest, IconOfAMissingFileFailsInItsBody) {
  // The path lies under the fresh home and is never written.
  const auto answer =
      fixture.call("get_native_file_icon", Json{{"path", (home / "gone.txt").string()}}.dump());
  ASSERT_TRUE(answer && answer->error);
  EXPECT_EQ(*answer->error, "This file is no longer available");
}

TEST_F(WiredCommandTest, RevealingAMissingPathFailsWithoutStartingTheOpener) {
  const auto answer =
      fixture.call("reveal_path", Json{{"path", (home / "gone.txt").string()}}.dump());
  ASSERT_TRUE(answer && answer->error);
  // Reveal and icon word the same missing condition differently, and each test pins its own text.
  EXPECT_EQ(*answer->error, "This item is no longer available on disk");
}

// The page has only the lossy text of a path. Two files whose names differ in bytes that are
// not UTF-8 read the same there; through the item's id each reveal and icon reaches its own
// file, and a path that holds a NUL names nothing, whatever exists before the NUL.
struct ExactPathTest : WiredCommandTest {
  // The files are written before the catalog lists them, and the lock guard stays held until the
  // constructor returns.
  ExactPathTest() {
    // $0 is the script's own path and $2 its second argument, so each reveal appends the exact
    // path bytes it was given to open.log, one per line.
    testing::write_script(opener, "printf '%s\\n' \"$2\" >> \"$0.log\"");
    testing::write_file(invalid, "i");
    testing::write_file(replaced, "r");
    // Assigning the category replaces its items with exactly these two.
    auto catalog = fixture.context.state->catalog.lock();
    (*catalog)["large_files"] = {testing::item_at("large_files", invalid, 1),
                                 testing::item_at("large_files", replaced, 1)};
  }

  // When nothing was revealed, the log was never created; the unopened stream yields no characters
  // and this returns an empty string.
  std::string revealed() const {
    std::ifstream log(opener.string() + ".log");
    return std::string(std::istreambuf_iterator<char>(log), {});
  }

  // Without an item id, the command has only the path text to go on.
  std::optional<testing::Answer> call_with(const char* command, const std::string& path,
                                           const std::optional<std::string>& item_id) {
    Json args{{"path", path}};
    if (item_id) args["itemId"] = *item_id;
    return fixture.call(command, args.dump());
  }

  // Members initialize in declaration order, so tools exists before opener is built from it, and
  // opener exists before scoped_opener uses it.
  testing::TempDir tools;
  fs::path opener = tools / "open";
  // The reveal tests read this script's log, so reveal_path must start the script while the
  // fixture lives.
  testing::ScopedProgram scoped_opener{SystemProgram::open, opener};
  // invalid and replaced are two distinct files on disk, yet the page shows both by the same text,
  // kept in shown.
  fs::path invalid = home / "bad\xff\xfe.bin";
  fs::path replaced = home / "bad\xef\xbf\xbd\xef\xbf\xbd.bin";
  std::string shown = replaced.string();  // what the page reads for both
};

TEST_F(ExactPathTest, RevealAndIconActOnTheBytesOfTheItemNamed) {
  // Both calls pass the same shown text and differ only in the item id, so reaching the right file
  // depends on resolving through the id.
  for (const fs::path& file : {invalid, replaced}) {
    const auto answer = call_with("reveal_path", shown, item_id_for(file));
    ASSERT_TRUE(answer && answer->ok) << (answer && answer->error ? *answer->error : "");
    const auto icon = call_with("get_native_file_icon", shown, item_id_for(file));
    ASSERT_TRUE(icon && icon->ok) << (icon && icon->error ? *icon->error : "");
  }
  // Loop order fixes the log: invalid's raw bytes first, then replaced's. A reveal that used the
  // page text would log replaced twice.
  EXPECT_EQ(revealed(), invalid.string() + "\n" + replaced.string() + "\n");
}

TEST_F(ExactPathTest, AnUnknownItemOrAPathItDoesNotShowIsNoLongerAvailable) {
  // The first case names an unknown item. The second names a known item with a path that item does
  // not show.
  const struct {
    std::string path;
    std::string item_id;
  } cases[] = {
      {shown, "no-such-item"},
      {(home / "other.bin").string(), item_id_for(invalid)},
  };
  for (const auto& c : cases) {
    const auto answer = call_with("reveal_path", c.path, c.item_id);
    ASSERT_TRUE(answer && answer->error) << c.item_id;
    EXPECT_EQ(*answer->error, "This item is no longer available on disk");
    const auto icon = call_with("get_native_file_icon", c.path, c.item_id);
    ASSERT_TRUE(icon && icon->error) << c.item_id;
    EXPECT_EQ(*icon->error, "This file is no longer available");
  }
  // Neither failing reveal may start the opener, so the log stays absent and reads empty.
  EXPECT_EQ(revealed(), "");
}

TEST_F(ExactPathTest, APathHoldingANulNamesNothing) {
  // The explicit length of 16 keeps the NUL and the 15 characters after it, which a plain literal
  // would cut off. The part before the NUL is the existing home directory, so only a lookup that
  // dropped the rest would find something.
  const std::string with_nul = home.path().string() + std::string("\0/does/not/exist", 16);
  // With no item id, the path text is all the command has.
  const auto answer = call_with("reveal_path", with_nul, std::nullopt);
  ASSERT_TRUE(answer && answer->error);
  EXPECT_EQ(*answer->error, "This item is no longer available on disk");
  const auto icon = call_with("get_native_file_icon", with_nul, std::nullopt);
  ASSERT_TRUE(icon && icon->error);
  EXPECT_EQ(*icon->error, "This file is no longer available");
  EXPECT_EQ(revealed(), "");
}

TEST_F(WiredCommandTest, EmptyTrashRepliesTheCleanResult) {
  // The reply counts allocated bytes, which depend on the filesystem, so the expected figure is
  // measured rather than written out.
  testing::write_file(home / ".Trash" / "old.txt", std::string(5000, 'o'));
  const std::uint64_t bytes = testing::allocated_bytes(home / ".Trash" / "old.txt");

  // false decodes as a boolean, so this refusal comes from the body, not the decoder.
  const auto unconfirmed = fixture.call("empty_trash", R"({"confirmed":false})");
  ASSERT_TRUE(unconfirmed && unconfirmed->error);
  EXPECT_EQ(*unconfirmed->error, "Empty Trash was not confirmed");

  // Holding a clean job makes the next confirmed call find the job slot taken, and the file must
  // survive that refusal.
  const auto job = fixture.context.state->jobs->start_job(JobKind::clean);
  ASSERT_TRUE(job);
  const auto busy = fixture.call("empty_trash", R"({"confirmed":true})");
  ASSERT_TRUE(busy && busy->error);
  EXPECT_EQ(*busy->error, "another job is already running");
  EXPECT_TRUE(std::filesystem::exists(home / ".Trash" / "old.txt"));
  // Finishing the job frees the slot; otherwise the next call would also fail as busy.
  fixture.context.state->jobs->finish_job(*job, JobOutcome::completed);

  const auto emptied = fixture.call("empty_trash", R"({"confirmed":true})");
  ASSERT_TRUE(emptied && emptied->ok) << *emptied->error;
  // The reply is compared as exact text, so key order and the compact form are tested too.
  // Requested and freed match because the one file moved in full.
  EXPECT_EQ(*emptied->ok,
            "{\"requested_bytes\":" + std::to_string(bytes) +
                ",\"freed_bytes\":" + std::to_string(bytes) +
                ",\"files_moved\":1,\"skipped\":[],\"errors\":[],\"partly_cleaned\":[]}");
  EXPECT_FALSE(std::filesystem::exists(home / ".Trash" / "old.txt"));
}

}  // namespace
}  // namespace bw
