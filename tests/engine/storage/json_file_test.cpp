/*
 * Checks pretty_json's layout, write_json_file's output and parse_json_strict. The parser takes
 * exactly one JSON value and refuses duplicate keys within one object, trailing text, bad bytes
 * and nesting past kJsonDepthLimit. Ordered JSON keeps members in insertion or text order.
 */
#include "storage/json_file.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "storage/whole_file.hpp"
#include "testing/deep_json.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

TEST(PrettyJson, TwoSpacesOneLinePerMemberEmptyListsInlineNoFinalNewline) {
  Json value = Json::object();
  value["zeta"] = 1;
  value["alpha"] = Json::array();
  value["list"] = Json::array({"a", nullptr});
  value["nested"] = Json::object({{"b", true}});
  value["text"] = "caf\xC3\xA9 \xFF";
  // Members stay in insertion order, so zeta comes before alpha, and the empty array stays on one
  // line. The invalid byte in text comes out replaced, while the valid bytes pass through
  // unchanged.
  EXPECT_EQ(pretty_json(value),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [],\n"
            "  \"list\": [\n"
            "    \"a\",\n"
            "    null\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"b\": true\n"
            "  },\n"
            "  \"text\": \"caf\xC3\xA9 \xEF\xBF\xBD\"\n"
            "}");
}

TEST(JsonFile, WritesThePrettyFormAsTheWholeFile) {
  testing::TempDir dir;
  ASSERT_TRUE(write_json_file(dir / "f.json", Json::object({{"k", Json::array()}})));
  // The written file has no trailing newline either.
  EXPECT_EQ(read_whole_file(dir / "f.json").value(), "{\n  \"k\": []\n}");
}

TEST(ParseJsonStrict, AcceptsOneValueSurroundedByWhitespace) {
  const auto value =
      parse_json_strict(" \n\t{\"b\": 1, \"a\": {\"b\": 2}, \"c\": [{\"b\": 3}]}\r\n ");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->begin().key(), "b");  // the text's key order is kept
  EXPECT_EQ((*value)["a"]["b"], 2);
}

TEST(ParseJsonStrict, RefusesDuplicateKeysTrailingTextAndBadBytes) {
  // Each is refused in turn: empty text; a duplicate key at the top level, in a nested object and
  // in an array element; trailing text; a second value; a trailing comma; bytes before the value;
  // a string ending in a broken byte; a comment.
  const std::vector<std::string> bad = {
      "",
      "{\"a\": 1, \"a\": 2}",
      "{\"a\": {\"x\": 1, \"y\": 2, \"x\": 3}}",
      "[{\"a\": 1}, {\"b\": 1, \"b\": 1}]",
      "{\"a\": 1} x",
      "{\"a\": 1} {}",
      "{\"a\": 1,}",
      "\xEF\xBB\xBF{\"a\": 1}",
      "{\"a\": \"\xC3\"}",
      "{\"a\": 1 /* note */}",
  };
  for (const std::string& text : bad) {
    EXPECT_EQ(parse_json_strict(text), std::nullopt) << text;
  }
  // The same key in sibling objects is fine.
  EXPECT_TRUE(parse_json_strict("[{\"a\": 1}, {\"a\": 2}]"));
}

// Damage nested past the limit is refused whatever its depth, without a deep stack; the limit
// itself still reads, and what is built holds every member in the text's order.
TEST(ParseJsonStrict, RefusesNestingPastTheLimitAtAnyDepth) {
  for (const testing::DeepJson& deep : testing::deep_json_values()) {
    EXPECT_EQ(parse_json_strict(deep.text), std::nullopt) << deep.shape << " " << deep.depth;
  }
  for (const testing::DeepJson& deep : testing::deep_json_values({kJsonDepthLimit})) {
    const auto value = parse_json_strict(deep.text);
    ASSERT_TRUE(value) << deep.shape;
    // The dump is compared with nlohmann's own parse of the same text, which shows the same
    // members in the same order.
    EXPECT_EQ(value->dump(), Json::parse(deep.text).dump()) << deep.shape;
  }
}

}  // namespace
}  // namespace bw
