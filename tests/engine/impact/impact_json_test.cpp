/*
 * Pins the exact text of the history and statistics JSON formats and the rules for reading them
 * back. sample_history fills every field, including the largest uint64, a null path and empty
 * lists. Written text is compared with literal pretty-printed output and must round-trip through
 * the readers. history_with builds a valid one-entry history with one value swapped, which feeds
 * the table of values the history reader must refuse. stats_in_pieces feeds text to the chunked
 * stats reader, so each stats case must give the same answer whole or cut into pieces of any size
 * tried.
 */
#include "impact/impact_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

#include "impact/stats_stream.hpp"

namespace bw {
namespace {

// The written text shows this as 18446744073709551615, so counts are kept as unsigned integers end
// to end.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

HistoryFile sample_history() {
  // This entry uses kMax for requested bytes, a nonzero nanosecond part, a skipped item with no
  // path and one partly cleaned item.
  HistoryEntry full{
      "11111111-2222-4333-8444-555555555555",
      {1709296496, 250'000'000},
      {"id-1", "id-2"},
      kMax,
      100,
      {{"id-2", std::filesystem::path("/home/u/x"), "busy"}, {"id-3", std::nullopt, "gone"}},
      {{"npm", "npm cache", 100}},
      {{"id-4", std::filesystem::path("/home/u/y"), 60, 2, "kept 1 protected place inside it"}}};
  // With zero nanoseconds this entry's timestamp is written with no fraction at all.
  HistoryEntry bare{"e2", {1709296496, 0}, {}, 0, 0, {}, {}, {}};
  return HistoryFile{{full, bare}};
}

TEST(ImpactJson, TheHistoryFileFormat) {
  // 250'000'000 ns is written as .250, while the stats test writes 123'456'000 as .123456 and 1 as
  // .000000001, so the fraction takes 3, 6 or 9 digits as needed.
  EXPECT_EQ(write_history_json(sample_history()),
            R"({
  "entries": [
    {
      "id": "11111111-2222-4333-8444-555555555555",
      "timestamp": "2024-03-01T12:34:56.250Z",
      "item_ids": [
        "id-1",
        "id-2"
      ],
      "requested_bytes": 18446744073709551615,
      "freed_bytes": 100,
      "skipped": [
        {
          "item_id": "id-2",
          "path": "/home/u/x",
          "reason": "busy"
        },
        {
          "item_id": "id-3",
          "path": null,
          "reason": "gone"
        }
      ],
      "category_breakdown": [
        {
          "category_id": "npm",
          "display_name": "npm cache",
          "freed_bytes": 100
        }
      ],
      "partly_cleaned": [
        {
          "item_id": "id-4",
          "path": "/home/u/y",
          "freed_bytes": 60,
          "files": 2,
          "reason": "kept 1 protected place inside it"
        }
      ]
    },
    {
      "id": "e2",
      "timestamp": "2024-03-01T12:34:56Z",
      "item_ids": [],
      "requested_bytes": 0,
      "freed_bytes": 0,
      "skipped": [],
      "category_breakdown": [],
      "partly_cleaned": []
    }
  ]
})");
  // An empty history still writes its entries key with an empty list.
  EXPECT_EQ(write_history_json(HistoryFile{}), "{\n  \"entries\": []\n}");
  // Reading the written text must give back the same value, null path and kMax included.
  EXPECT_EQ(read_history_json(write_history_json(sample_history())), sample_history());
}

TEST(ImpactJson, TheStatsFileFormat) {
  const StatsFile stats{
      kMax, 2, UtcTime{1709296496, 123'456'000}, UtcTime{1709296497, 1}, {{"a", "A", 1}}, true};
  EXPECT_EQ(write_stats_json(stats), R"({
  "lifetime_freed_bytes": 18446744073709551615,
  "lifetime_cleans": 2,
  "first_clean_at": "2024-03-01T12:34:56.123456Z",
  "last_clean_at": "2024-03-01T12:34:57.000000001Z",
  "by_category": [
    {
      "category_id": "a",
      "display_name": "A",
      "freed_bytes": 1
    }
  ],
  "seeded_from_history": true
})");
  EXPECT_EQ(read_stats_json(write_stats_json(stats)), stats);
  // Missing keys read as the defaults, and so do null times, while unknown keys such as x are
  // ignored.
  EXPECT_EQ(read_stats_json("{}"), StatsFile{});
  EXPECT_EQ(read_stats_json(R"({"first_clean_at": null, "last_clean_at": null, "x": [1]})"),
            StatsFile{});
}

// A history of one entry whose value for `key` is replaced by the JSON text `value`.
std::string history_with(std::string_view key, std::string_view value) {
  // ordered_json keeps keys in the order written, so dump lays them out as in this text.
  nlohmann::ordered_json entry = nlohmann::ordered_json::parse(R"({
    "id": "e", "timestamp": "2024-03-01T12:34:56Z", "item_ids": ["a"],
    "requested_bytes": 1, "freed_bytes": 1,
    "skipped": [{"item_id": "a", "path": "/p", "reason": "r"}],
    "category_breakdown": [{"category_id": "c", "display_name": "C", "freed_bytes": 1}],
    "partly_cleaned": [{"item_id": "b", "path": "/q", "freed_bytes": 2, "files": 1,
                        "reason": "r"}]})");
  std::string text = entry.dump();
  // The needle matches the quoted key and colon as the compact dump writes them, with no space
  // before the value.
  const std::string needle = std::string("\"").append(key).append("\":");
  // find takes the first match; for freed_bytes that is the entry's own key, which comes before
  // the nested lists that also use the name.
  const auto at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << key;
  // Replace the value that follows the key up to the next top-level comma or closing brace.
  std::size_t end = at + needle.size();
  // depth counts brackets opened inside the value, so commas and closers in nested lists or
  // objects don't end it.
  int depth = 0;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') {
      // A closer at depth 0 belongs to the entry object itself and ends its last value.
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  // For example, with "freed_bytes":1 only the 1 is replaced, and the comma after it stays.
  text.replace(at + needle.size(), end - at - needle.size(), value);
  return "{\"entries\": [" + text + "]}";
}

// The compact list must equal nlohmann's compact dump of history_entry_json for each entry, with
// bytes that are not valid UTF-8 replaced instead of throwing.
TEST(ImpactJson, TheCompactListIsTheLibrarysCompactFormOfTheEntries) {
  std::vector<HistoryEntry> entries = sample_history().entries;
  // Ids and reasons that need escapes or replacement.
  entries[0].item_ids.push_back("quote \" backslash \\ tab \t \x01 \xC3\xA9 bad \xFF");
  entries[0].skipped.push_back({"\xFE", std::filesystem::path("/home/u/\xFF"), "r\n"});
  entries[0].partly_cleaned.push_back(
      {"\xFE", std::filesystem::path("/home/u/\xFF"), 1, 1, "\xFF"});
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const HistoryEntry& entry : entries) list.push_back(history_entry_json(entry));
  // The arguments mean no indent, ensure_ascii off so non-ASCII text is kept as is, and the
  // replace handler for invalid UTF-8.
  const std::string expected =
      list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  EXPECT_EQ(history_entries_compact_json(entries), expected);
  EXPECT_EQ(history_entries_compact_json({}), "[]");
}

TEST(ImpactJson, HistoryReadingRules) {
  // In this control case the value equals the template's own, so each refusal below comes from the
  // swapped value alone.
  ASSERT_TRUE(read_history_json(history_with("freed_bytes", "1")));
  struct Case {
    std::string_view key;
    std::string_view value;
  };
  // Any one of these makes the whole file unreadable. The cases are a sign, fraction, exponent or
  // overflow in a count, a string or null where a number goes, a badly formed or numeric
  // timestamp, wrong types in lists, and list items missing a required key or with a path that is
  // neither text nor null.
  const std::vector<Case> unreadable = {
      {"requested_bytes", "-1"},
      {"requested_bytes", "1.0"},
      {"requested_bytes", "1e3"},
      {"freed_bytes", "18446744073709551616"},
      {"freed_bytes", "\"1\""},
      {"freed_bytes", "null"},
      {"timestamp", "\"2024-03-01 noon\""},
      {"timestamp", "1709296496"},
      {"id", "7"},
      {"item_ids", "[\"a\", 1]"},
      {"item_ids", "\"a\""},
      {"skipped", "null"},
      {"skipped", "[{\"item_id\": \"a\", \"path\": \"/p\"}]"},
      {"skipped", "[{\"path\": \"/p\", \"reason\": \"r\"}]"},
      {"skipped", "[{\"item_id\": \"a\", \"path\": 3, \"reason\": \"r\"}]"},
      {"category_breakdown", "null"},
      {"category_breakdown", "[{\"category_id\": \"c\", \"freed_bytes\": 1}]"},
      {"category_breakdown",
       "[{\"category_id\": \"c\", \"display_name\": \"C\", \"freed_bytes\": -5}]"},
      {"partly_cleaned", "null"},
      {"partly_cleaned", "{}"},
      {"partly_cleaned", "[{\"item_id\": \"b\", \"freed_bytes\": 2, \"reason\": \"r\"}]"},
      {"partly_cleaned",
       "[{\"item_id\": \"b\", \"freed_bytes\": 2, \"files\": 1.5, \"reason\": \"r\"}]"},
      {"partly_cleaned",
       "[{\"item_id\": \"b\", \"path\": 3, \"freed_bytes\": 2, \"files\": 1, \"reason\": \"r\"}]"},
  };
  for (const Case& c : unreadable) {
    EXPECT_EQ(read_history_json(history_with(c.key, c.value)), std::nullopt)
        << c.key << ": " << c.value;
  }
  // The top level must be a single object holding an entries array of entry objects, with nothing
  // after it and no key repeated.
  for (const std::string_view text :
       {"{}", "[]", "null", "{\"entries\": {}}", "{\"entries\": [1]}", "{\"entries\": []} trailing",
        "{\"entries\": [], \"entries\": []}", "{\"entries\": [{}]}", "{\"entries\": [[]]}",
        "{\"entries\": [null]}", "{\"entries\": 3}"}) {
    EXPECT_EQ(read_history_json(text), std::nullopt) << text;
  }
  // White space around the object and unknown keys beside entries are accepted.
  EXPECT_EQ(read_history_json(" {\"entries\": [], \"extra\": {\"x\": 1}}\n"), HistoryFile{});
  // Lists beside the entries are not entries; a key twice in one nested object still refuses.
  EXPECT_EQ(read_history_json("{\"entries\": [], \"more\": [1, [{\"a\": 1}]]}"), HistoryFile{});
  EXPECT_EQ(read_history_json("{\"more\": [1], \"entries\": []}"), HistoryFile{});
  EXPECT_EQ(read_history_json("{\"entries\": [], \"more\": {\"a\": 1, \"a\": 2}}"), std::nullopt);
  // An entry written before partly cleaned items were kept reads with none; one that names
  // them without a path reads with none.
  const auto older = read_history_json(
      R"({"entries": [{"id": "e", "timestamp": "2024-03-01T12:34:56Z", "item_ids": [],)"
      R"( "requested_bytes": 1, "freed_bytes": 1, "skipped": []}]})");
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->entries.at(0).partly_cleaned.empty());
  const auto pathless = read_history_json(history_with(
      "partly_cleaned", R"([{"item_id": "b", "freed_bytes": 2, "files": 1, "reason": "r"}])"));
  ASSERT_TRUE(pathless);
  EXPECT_EQ(pathless->entries.at(0).partly_cleaned,
            (std::vector<PartlyCleaned>{{"b", std::nullopt, 2, 1, "r"}}));
  // -0 is taken as the integer 0, unlike -1, which is refused.
  const auto minus_zero = read_history_json(history_with("freed_bytes", "-0"));
  ASSERT_TRUE(minus_zero);
  EXPECT_EQ(minus_zero->entries[0].freed_bytes, 0u);
}

// The statistics read from `text` handed over `piece` bytes at a time.
std::optional<StatsFile> stats_in_pieces(std::string_view text, std::size_t piece) {
  // Each call hands out the next piece of up to `piece` bytes, and once the text is used up the
  // calls return an empty view.
  return read_stats_pieces([&text, piece] {
    const std::string_view next = text.substr(0, piece);
    text.remove_prefix(next.size());
    return next;
  });
}

TEST(ImpactJson, StatsReadingRules) {
  const StatsFile stats{
      kMax, 2, UtcTime{1709296496, 0}, std::nullopt, {{"a", "A \u00e9", 1}, {"b", "B", 0}}, true};
  const std::string written = write_stats_json(stats);
  struct Case {
    std::string text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {written, true},
      {R"({"by_category": [{"freed_bytes": 1, "x": {"y": [true, null, -1.5e3]},)"
       R"( "display_name": "\ud83d\ude00", "category_id": "c"}]})",
       true},
      {R"({"lifetime_cleans": -0, "whatever": 1e308})", true},
      // A key twice: at the top, in a category, in what a category holds beside its own keys.
      {R"({"by_category": [], "by_category": []})", false},
      {R"({"by_category": [{"category_id": "c", "display_name": "C", "freed_bytes": 1,)"
       R"( "category_id": "d"}]})",
       false},
      {R"({"by_category": [{"category_id": "c", "display_name": "C", "freed_bytes": 1,)"
       R"( "x": 1, "x": 2}]})",
       false},
      {R"({"by_category": [{"category_id": "c", "display_name": "C", "freed_bytes": 1,)"
       R"( "x": {"y": 1, "y": 1}}]})",
       false},
      // Numbers the grammar refuses, or too large for the parser to read.
      {R"({"whatever": 01})", false},
      {R"({"whatever": 1.})", false},
      {R"({"whatever": -})", false},
      {R"({"whatever": 1e400})", false},
      {R"({"whatever": +1})", false},
      {R"({"lifetime_cleans": 1e2})", false},
      {R"({"lifetime_cleans": 18446744073709551616})", false},
      // Texts and other values gone wrong where the reader looks at them and where it does not.
      {R"({"by_category": [{"category_id": "c\q", "display_name": "C", "freed_bytes": 1}]})",
       false},
      {"{\"whatever\": \"\xC3\"}", false},
      {R"({"whatever": tru})", false},
      {R"({"whatever": [1 2]})", false},
      {R"({"whatever": {"a" 1}})", false},
      {R"({"by_category": [{"category_id": "c", "display_name": "C", "freed_bytes": 1},]})", false},
      {"\xEF\xBB\xBF{}", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole-text result is the reference, and every pieced read must equal it, value as well
    // as success.
    const std::optional<StatsFile> whole = read_stats_json(c.text);
    EXPECT_EQ(whole.has_value(), c.readable);
    // Cut anywhere, inside a key, a text, a number or the white space, it reads the same.
    for (const std::size_t piece : {1u, 2u, 3u, 7u, 8u, 9u})
      EXPECT_EQ(stats_in_pieces(c.text, piece), whole);
  }
  // The written statistics read back as the same value.
  EXPECT_EQ(read_stats_json(written), stats);
  // A file cut short anywhere is no statistics.
  for (std::size_t length = 0; length < written.size(); ++length) {
    EXPECT_EQ(read_stats_json(std::string_view(written).substr(0, length)), std::nullopt) << length;
  }
}

}  // namespace
}  // namespace bw
