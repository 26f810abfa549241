/*
 * Checks the JSON the clean step writes: a whole CleanResult with its keys in a fixed order, and
 * the progress and per-item done events a recording emitter receives, one payload shape for each
 * kind of result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clean/clean_records.hpp"
#include "testing/recording_emitter.hpp"

namespace bw {
namespace {

TEST(CleanRecords, ResultAndEventsInTheirKeyOrder) {
  CleanResult result;
  result.requested_bytes = 10;
  result.freed_bytes = 4;
  result.files_moved = 2;
  // The byte 0xff is not valid UTF-8; the expected text shows it written as the UTF-8 replacement
  // character.
  result.skipped = {{"b", std::filesystem::path("/x/\xff"), "cancelled"}, {"c", std::nullopt, "r"}};
  result.partly_cleaned = {{"d", std::filesystem::path("/y"), 3, 1, "kept"}};
  // The errors list is never set here, yet it still appears as an empty array.
  EXPECT_EQ(
      serialize_clean_result(result),
      R"({"requested_bytes":10,"freed_bytes":4,"files_moved":2,"skipped":[)"
      R"({"item_id":"b","path":"/x/)"
      "\xef\xbf\xbd"
      R"(","reason":"cancelled"},{"item_id":"c","path":null,"reason":"r"}],"errors":[],)"
      R"("partly_cleaned":[{"item_id":"d","path":"/y","freed_bytes":3,"files":1,"reason":"kept"}]})");

  testing::RecordingEmitter emitter;
  emit_clean_progress(emitter, {"a", 0.25, 7});
  // An empty item id and a fraction of 1.0 are still written, and the fraction keeps its ".0".
  emit_clean_progress(emitter, {"", 1.0, 7});
  emit_item_done(emitter, "a", ItemActionResult(7));
  emit_item_done(emitter, "b", ItemActionResult(std::unexpected("path no longer exists")));
  // A skip marked as part done is reported under "partly", with its bytes and file count, rather
  // than under "skipped".
  emit_item_done(emitter, "d",
                 ItemActionResult(std::unexpected(ItemSkip::part_done("kept", 3, 1))));
  const auto events = emitter.events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].name, "clean:progress");
  EXPECT_EQ(events[0].payload, R"({"item_id":"a","frac":0.25,"bytes_done":7})");
  EXPECT_EQ(events[1].payload, R"({"item_id":"","frac":1.0,"bytes_done":7})");
  EXPECT_EQ(events[2].name, "clean:item_done");
  EXPECT_EQ(events[2].payload, R"({"item_id":"a","result":{"done":{"bytes":7}}})");
  EXPECT_EQ(events[3].payload,
            R"({"item_id":"b","result":{"skipped":{"reason":"path no longer exists"}}})");
  EXPECT_EQ(events[4].payload,
            R"({"item_id":"d","result":{"partly":{"bytes":3,"files":1,"reason":"kept"}}})");
}

}  // namespace
}  // namespace bw
