/*
 * Tests read_settings, which turns JSON text into a Settings record or into an error carrying a
 * message, line and column. Input is either an object keyed by field name or an array that fills
 * fields in order. In both, absent fields keep their default_settings() values, and values are
 * kept as given with no range correction. Unknown keys are dropped, but their values are still
 * checked for syntax, encoding and depth. Errors report the position of the last character read.
 * Nesting stops at 128 levels counting the record's own object, however deep the rest of the input
 * goes.
 */
#include "settings/settings_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/deep_json.hpp"

namespace bw {
namespace {

struct ReadCase {
  std::string name;
  std::string text;
  std::function<void(Settings&)> change;  // applied to the defaults to give the expected record
};

TEST(ReadSettings, AcceptsObjectsAndArrays) {
  const ReadCase cases[] = {
      {"empty object", "{}", [](Settings&) {}},
      {"empty array", " [ ] ", [](Settings&) {}},
      {"one key", R"({"scan_optional":false})", [](Settings& s) { s.scan_optional = false; }},
      {"short array", "[false, 7]",
       [](Settings& s) {
         // An array fills fields from the first one on, so two elements set expert_mode and
         // downloads_age_days and leave the rest at their defaults.
         s.expert_mode = false;
         s.downloads_age_days = 7;
       }},
      {"unknown keys skipped with any value",
       R"({"colour":{"a":[1,2.5,{"b":null}]},"scan_safe":false,"x":-3e4,"x":"again"})",
       [](Settings& s) { s.scan_safe = false; }},
      {"alias", R"({"reminder_interval_days":7})",
       [](Settings& s) { s.reminder_interval_value = 7; }},
      {"zero is not corrected", R"({"large_file_min_bytes":0,"downloads_age_days":0})",
       [](Settings& s) {
         // Zero is taken as given: no field is raised to a minimum on read.
         s.large_file_min_bytes = 0;
         s.downloads_age_days = 0;
       }},
      {"out-of-range words kept", R"({"appearance":"Blue","reminder_interval_unit":"WEEKS"})",
       [](Settings& s) {
         // Text fields are stored exactly as given; neither case nor the word itself is checked.
         s.appearance = "Blue";
         s.reminder_interval_unit = "WEEKS";
       }},
      {"largest unsigned", R"({"confirm_large_bytes":18446744073709551615})",
       [](Settings& s) { s.confirm_large_bytes = UINT64_MAX; }},
      {"negative zero is zero", R"({"keep_android_avds":-0})",
       [](Settings& s) { s.keep_android_avds = 0; }},
      {"next reminder null", R"({"reminder_next_at_ms":null})", [](Settings&) {}},
      {"next reminder time", R"({"reminder_next_at_ms":1700000000000})",
       [](Settings& s) { s.reminder_next_at_ms = 1700000000000; }},
      {"escapes in texts and keys",
       R"({"excluded_paths":["/a\"b","/t\u00e9\/x","\ud83d\ude00",""],"appe\u0061rance":"light"})",
       [](Settings& s) {
         s.excluded_paths = {"/a\"b", "/t\xC3\xA9/x", "\xF0\x9F\x98\x80", ""};
         s.appearance = "light";
       }},
      {"white space around everything", "\r\n\t{ \"expert_mode\" :\nfalse } \n\t\r ",
       [](Settings& s) { s.expert_mode = false; }},
      {"full array",
       R"([false,1,2,3,4,true,false,false,true,["/x"],false,5,true,6,"weeks",7,"system",true])",
       [](Settings& s) {
         // Eighteen elements fill every field in order, the most an array may hold.
         s = Settings{false,  1,     2, 3,    4, true,    false, false,    true,
                      {"/x"}, false, 5, true, 6, "weeks", 7,     "system", true};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each expected record starts from the defaults, so a case lists only the fields it changes.
    Settings expected = default_settings();
    c.change(expected);
    const auto read = read_settings(c.text);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, expected);
  }
}

TEST(ReadSettings, MissingKeysComeFromTheDefaults) {
  // Even when the object sets everything else to non-default values.
  const auto read =
      read_settings(R"({"expert_mode":false,"downloads_age_days":1,"keep_android_avds":2,)"
                    R"("large_file_min_bytes":3,"large_file_age_days":4,"skip_delete_phrase":true,)"
                    R"("scan_safe":false,"scan_rebuildable":false,"excluded_paths":["/p"]})");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // Seven of the nine fields the object leaves out are checked against their default values.
  EXPECT_TRUE(read->scan_optional);
  EXPECT_TRUE(read->confirm_large_items);
  EXPECT_EQ(read->confirm_large_bytes, 5000000000u);
  EXPECT_EQ(read->reminder_interval_value, 14u);
  EXPECT_EQ(read->reminder_interval_unit, "days");
  EXPECT_FALSE(read->reminder_next_at_ms.has_value());
  EXPECT_EQ(read->appearance, "dark");
}

struct ErrorCase {
  std::string text;
  std::string message;
};

// The alias counts as its key, so either order reports a duplicate reminder_interval_value. Column
// 53 is the closing quote of the second key in both orders, because the two keys differ in length
// by one character, and so do the prefixes before them.
TEST(ReadSettings, RejectsWithThePositionOfTheFault) {
  // Each column is that of the last character read when the fault was found. In
  // {"expert_mode":"yes"} the value's closing quote is column 20. An empty document reports column
  // 0, since nothing was read, and a byte-order mark fails at column 1.
  const ErrorCase cases[] = {
      // Shape of the document.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
      {"17", "invalid type: integer `17`, expected struct Settings at line 1 column 2"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"[true]\n,", "trailing characters at line 2 column 1"},
      {R"([true,1,1,1,1,true,true,true,true,[],true,1,true,1,"days",null,"dark",true,0,1])",
       "invalid length 20, expected struct Settings with at most 18 elements at line 1 column 79"},
      // Keys.
      {R"({"reminder_interval_value":1,"reminder_interval_days":2})",
       "duplicate field `reminder_interval_value` at line 1 column 53"},
      {R"({"reminder_interval_days":2,"reminder_interval_value":1})",
       "duplicate field `reminder_interval_value` at line 1 column 53"},
      {R"({"scan_safe":true,"scan_safe":true})", "duplicate field `scan_safe` at line 1 column 29"},
      // Types.
      {R"({"expert_mode":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 20"},
      {R"({"expert_mode":null})", "invalid type: null, expected a boolean at line 1 column 19"},
      {R"({"downloads_age_days":30.0})",
       "invalid type: floating point `30.0`, expected an unsigned 64-bit integer at line 1 column "
       "26"},
      {R"({"downloads_age_days":3e1})",
       "invalid type: floating point `3e1`, expected an unsigned 64-bit integer at line 1 column "
       "25"},
      {R"({"downloads_age_days":-1})",
       "invalid value: integer `-1`, expected an unsigned 64-bit integer at line 1 column 24"},
      {R"({"downloads_age_days":"30"})",
       "invalid type: string \"30\", expected an unsigned 64-bit integer at line 1 column 26"},
      {R"({"downloads_age_days":null})",
       "invalid type: null, expected an unsigned 64-bit integer at line 1 column 26"},
      {R"({"confirm_large_bytes":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected an unsigned 64-bit integer at line "
       "1 column 43"},
      {R"({"reminder_next_at_ms":-5})",
       "invalid value: integer `-5`, expected an unsigned 64-bit integer or null at line 1 column "
       "25"},
      {R"({"reminder_next_at_ms":true})",
       "invalid type: boolean `true`, expected an unsigned 64-bit integer or null at line 1 column "
       "27"},
      {R"({"appearance":1})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"excluded_paths":"/a"})",
       "invalid type: string \"/a\", expected a sequence at line 1 column 22"},
      {R"({"excluded_paths":["/a",null]})",
       "invalid type: null, expected a string at line 1 column 28"},
      {R"({"excluded_paths":{}})", "invalid type: map, expected a sequence at line 1 column 19"},
      {"[\"dark\"]", "invalid type: string \"dark\", expected a boolean at line 1 column 7"},
      // Syntax, also inside values that are skipped.
      {R"({"expert_mode" true})", "expected `:` at line 1 column 16"},
      {R"({"expert_mode":true "scan_safe":true})", "expected `,` or `}` at line 1 column 21"},
      {R"({"expert_mode":true,})", "trailing comma at line 1 column 21"},
      {R"({expert_mode:true})", "key must be a string at line 1 column 2"},
      {R"({"unknown":[1,2,]})", "trailing comma at line 1 column 17"},
      {R"({"unknown":tru})", "expected value at line 1 column 15"},
      {R"({"unknown":01})", "invalid number at line 1 column 13"},
      {R"({"unknown":"a\x"})", "invalid escape at line 1 column 15"},
      {R"({"unknown":"\udc00"})", "invalid unicode code point at line 1 column 18"},
      {"{\"unknown\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
      {"{\"unknown\":\"\xC3(\"}", "invalid UTF-8 in string at line 1 column 13"},
      {R"({"expert_mode":true)", "EOF while parsing an object at line 1 column 19"},
      {R"({"excluded_paths":["/a")", "EOF while parsing a list at line 1 column 23"},
      {R"({"appearance":"dark)", "EOF while parsing a string at line 1 column 19"},
      {R"({"appearance":)", "EOF while parsing a value at line 1 column 14"},
      {"[[true]]", "invalid type: sequence, expected a boolean at line 1 column 2"},
      {R"({"appearance":})", "expected value at line 1 column 15"},
      {"{\"unknown\":\"\xC3\xA9\x80\"}", "invalid UTF-8 in string at line 1 column 15"},
      {"{\"unknown\":\"\xE2\x82", "invalid UTF-8 in string at line 1 column 13"},
      {R"({"unknown":1e400})", "number out of range at line 1 column 16"},
      // A byte-order mark and NUL bytes are not white space.
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {std::string("{}\0x", 4), "trailing characters at line 1 column 3"},
      {std::string("[true,\0]", 8), "expected value at line 1 column 7"},
      {std::string("{\"unknown\":\"a\0\"}", 16),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_settings(c.text);
    ASSERT_FALSE(read.has_value());
    // The message must match exactly, in both wording and position.
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(ReadSettings, NestingIsLimitedTo128Levels) {
  // The record's own object is the first level.
  const auto nested = [](std::size_t levels) {
    // nested(n) puts n arrays inside the record object, giving n + 1 levels: 127 reaches the limit
    // of 128 and 128 exceeds it.
    return R"({"unknown":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  const auto deepest = read_settings(nested(127));
  EXPECT_TRUE(deepest.has_value()) << deepest.error().message;
  const auto too_deep = read_settings(nested(128));
  ASSERT_FALSE(too_deep.has_value());
  // Column 139 is the 128th '[': the prefix {"unknown": takes 11 columns, and reading stops there
  // before any closing bracket.
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded at line 1 column 139");
}

TEST(ReadSettings, DeepNestingInsideASkippedValueFailsCleanly) {
  // 100000 levels fail at the same column 139, so reading stops at the limit instead of going
  // through the whole skipped value.
  const std::string deep =
      R"({"unknown":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const auto read = read_settings(deep);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "recursion limit exceeded at line 1 column 139");
  // deep_json_values supplies further deep shapes. Each, placed under an unknown key, must end in
  // the recursion error whatever its shape.
  for (const testing::DeepJson& value : testing::deep_json_values()) {
    const auto nested = read_settings(R"({"unknown":)" + value.text + "}");
    ASSERT_FALSE(nested.has_value()) << value.shape << " " << value.depth;
    EXPECT_TRUE(nested.error().message.starts_with("recursion limit exceeded"));
  }
}

TEST(ReadSettings, ErrorCarriesLineAndColumn) {
  // Column 16 is the value 1 itself. The two spaces, the 11-character quoted key, the colon and
  // the space take columns 1 to 15.
  const auto read = read_settings("{\n  \"scan_safe\": 1\n}");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().line, 2u);
  EXPECT_EQ(read.error().column, 16u);
}

}  // namespace
}  // namespace bw
