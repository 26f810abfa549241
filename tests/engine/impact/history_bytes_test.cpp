#include "impact/history_bytes.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "impact/impact_json.hpp"

namespace bw {
namespace {

// What follows the "item_ids" key, valid and not: the history's own reading must take exactly
// what the strict parser takes, with the same strings.
const std::vector<std::string> kIdLists = {
    R"(:["a","b"])",
    " : [ ]",
    ":\t[\r\n\"x\" ,\n\"y\"]",
    R"(:["\"\\\/\b\f\n\r\t"])",
    R"(:["\u00e9\u20AC\uD83D\uDE00\u0000x"])",
    ":[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"]",
    R"(:["a",])",
    R"(:["a" "b"])",
    R"(:[1])",
    R"(:[null])",
    R"(:null)",
    R"(:"a")",
    R"(:["\ud800"])",
    R"(:["\udc00"])",
    R"(:["\ud800\u0041"])",
    R"(:["\x"])",
    R"(:["\u12G4"])",
    ":[\"\x01\"]",
    ":[\"\xC0\x80\"]",
    ":[\"\xED\xA0\x80\"]",
    ":[\"\xF4\x90\x80\x80\"]",
    ":[\"\xE2\x82\"]",
    ":[\"\xFF\"]",
    ":[\"\x80\"]",
};

std::string history_holding(const std::string& id_list) {
  return R"({"entries":[{"id":"e","timestamp":"2024-03-01T12:34:56Z","item_ids")" + id_list +
         R"(,"requested_bytes":1,"freed_bytes":1,"skipped":[],"category_breakdown":[]}]})";
}

// The ids as the strict parser reads the list, or none when it is no list of strings.
std::optional<std::vector<std::string>> parser_ids(const std::string& id_list) {
  const std::string text = history_holding(id_list);
  if (!nlohmann::json::accept(text)) return std::nullopt;
  const auto ids = nlohmann::json::parse(text)["entries"][0]["item_ids"];
  if (!ids.is_array()) return std::nullopt;
  std::vector<std::string> strings;
  for (const auto& id : ids) {
    if (!id.is_string()) return std::nullopt;
    strings.push_back(id.get<std::string>());
  }
  return strings;
}

TEST(HistoryBytes, IdListsAreTakenExactlyAsTheStrictParserTakesThem) {
  for (const std::string& id_list : kIdLists) {
    SCOPED_TRACE(id_list);
    const std::optional<std::vector<std::string>> expected = parser_ids(id_list);
    const std::optional<HistoryFile> read = read_history_json(history_holding(id_list));
    ASSERT_EQ(read.has_value(), expected.has_value());
    if (read) {
      EXPECT_EQ(read->entries.at(0).item_ids, *expected);
    }

    // The same one byte at a time, the ids kept and not: the parser is handed an empty list and
    // the text after the list as it stands.
    for (const bool keep : {true, false}) {
      const std::string text = id_list + ",rest";
      std::size_t at = 0;
      HistoryBytes bytes([&]() -> std::string_view {
        return at < text.size() ? std::string_view(text).substr(at++, 1) : std::string_view();
      });
      bytes.pass_over_id_list(keep);
      std::string seen;
      for (HistoryBytes::Iterator byte(bytes); byte != HistoryBytes::Iterator(); ++byte) {
        seen.push_back(*byte);
      }
      EXPECT_EQ(bytes.id_list_refused(), !expected.has_value());
      if (!expected) continue;
      EXPECT_EQ(seen, ":[],rest");
      EXPECT_EQ(bytes.take_id_list(), keep ? *expected : std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace bw
