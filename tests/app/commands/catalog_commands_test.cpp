/*
 * Drives list_category_items and list_item_children through a CommandFixture. SetUp fills the
 * catalog's "user_logs" category with 600 numbered items, and page() sends a payload and parses
 * the reply as JSON. The tests check paging defaults, the exact reply record, argument errors
 * raised before any lookup, and that list_item_children answers on a thread other than the
 * caller's.
 */
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "recording_bridge.hpp"

namespace bw {
namespace {

using testing::CommandFixture;

// Item i has a path ending in i, i bytes and one file, so a page's display names and byte figures
// tell which items it holds.
CatalogItem numbered_item(int i) {
  return item_for_path("user_logs", "/h/logs/" + std::to_string(i), static_cast<std::uint64_t>(i),
                       1, std::nullopt, false, std::nullopt);
}

class CatalogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<CatalogItem> items;
    // 600 items, so a default page of 500 leaves 100 beyond it.
    for (int i = 0; i < 600; ++i) items.push_back(numbered_item(i));
    (*fixture.context.state->catalog.lock())["user_logs"] = std::move(items);
  }

  nlohmann::json page(const std::string& payload) {
    const auto answer = fixture.call("list_category_items", payload);
    EXPECT_TRUE(answer && answer->ok) << (answer && answer->error ? *answer->error : "");
    // A failed call parses as JSON null, so the test's checks fail instead of the parse.
    return nlohmann::json::parse(answer->ok.value_or("null"));
  }

  CommandFixture fixture;
};

TEST_F(CatalogCommands, PagesWithDefaultsAndExplicitNulls) {
  for (const char* payload : {R"({"categoryId":"user_logs"})",
                              R"({"categoryId":"user_logs","limit":null,"offset":null})"}) {
    const auto reply = page(payload);
    EXPECT_EQ(reply["items"].size(), 500u);
    EXPECT_EQ(reply["total"], 600);
    EXPECT_EQ(reply["items"][0]["display_name"], "0");
  }
  // Offset 598 with limit 3 reaches past the end, so only items 598 and 599 come back; the unknown
  // "extra" key is ignored.
  const auto tail = page(R"({"categoryId":"user_logs","limit":3,"offset":598,"extra":true})");
  ASSERT_EQ(tail["items"].size(), 2u);
  EXPECT_EQ(tail["items"][1]["display_name"], "599");
}

TEST_F(CatalogCommands, TheReplyIsTheItemPageRecord) {
  const auto answer =
      fixture.call("list_category_items", R"({"categoryId":"user_logs","limit":1,"offset":7})");
  const CatalogItem item = numbered_item(7);
  // The whole record as serialized, in field order; "total" counts the category (600), not the
  // one-item page.
  EXPECT_EQ(answer->ok, "{\"items\":[{\"id\":\"" + item.id +
                            "\",\"category_id\":\"user_logs\",\"tier\":\"safe\",\"path\":\"/h/"
                            "logs/7\",\"logical_kind\":\"fs_tree\",\"bytes\":7,\"file_count\":1,"
                            "\"mtime_ms\":null,\"rebuild_hint\":null,\"selected_by_default\":"
                            "false,\"display_name\":\"7\",\"action_key\":null}],\"total\":600}");
  // An unknown category is an empty page with total 0, not an error.
  EXPECT_EQ(fixture.call("list_category_items", R"({"categoryId":"none"})")->ok,
            R"({"items":[],"total":0})");
}

TEST_F(CatalogCommands, BadArgumentsFailBeforeAnythingRuns) {
  // Each message names the key, the command and the parser's column, which points at the bad value
  // in the payload.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"categoryId":"user_logs","limit":-1})",
       "invalid args `limit` for command `list_category_items`: invalid value: integer `-1`, "
       "expected an unsigned 64-bit integer at line 1 column 36"},
      {R"({"categoryId":"user_logs","limit":2.5})",
       "invalid args `limit` for command `list_category_items`: invalid type: floating point "
       "`2.5`, expected an unsigned 64-bit integer at line 1 column 37"},
      {R"({"limit":2})",
       "invalid args `categoryId` for command `list_category_items`: command "
       "list_category_items missing required key categoryId"},
  };
  for (const auto& [payload, message] : cases) {
    EXPECT_EQ(fixture.call("list_category_items", payload)->error, message);
  }
  EXPECT_EQ(fixture.call("list_item_children", R"({"itemId":"gone","offset":-2})")->error,
            "invalid args `offset` for command `list_item_children`: invalid value: integer `-2`, "
            "expected an unsigned 64-bit integer at line 1 column 28");
  // A limit of 2000 parses, so the lookup runs and reports the missing item.
  EXPECT_EQ(fixture.call("list_item_children", R"({"itemId":"gone","limit":2000})")->error,
            "item not found: gone");
  // A bytes payload is rejected, naming the first key the command needs.
  EXPECT_EQ(fixture.call("list_item_children", InvokePayload(BytesPayload{}))->error,
            "invalid args `itemId` for command `list_item_children`: command list_item_children "
            "expected a value for key itemId but the IPC call used a bytes payload");
}

// Opening a folder walks it, for up to 45 s on a large one; the caller's thread, the window's
// main loop, must stay free to answer other calls meanwhile.
TEST_F(CatalogCommands, OpeningAFolderIsAnsweredFromAnotherThread) {
  // Records the thread that resolves or rejects; a promise may be set only once, so exactly one of
  // the two must run.
  class ThreadReply : public ReplySink {
   public:
    void resolve(std::string) override { answered_on.set_value(std::this_thread::get_id()); }
    void reject(std::string) override { answered_on.set_value(std::this_thread::get_id()); }
    std::promise<std::thread::id> answered_on;
  };
  auto reply = std::make_shared<ThreadReply>();
  auto answered_on = reply->answered_on.get_future();
  ASSERT_TRUE(
      handle_invoke(fixture.context,
                    InvokeCall{"list_item_children", JsonPayload{R"({"itemId":"gone"})"}, reply}));
  // get() blocks until the reply comes; "gone" is not found, so this is the rejection's thread,
  // which must not be the test's own.
  EXPECT_NE(answered_on.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace bw
