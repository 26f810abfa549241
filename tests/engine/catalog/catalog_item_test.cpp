/*
 * Checks how catalog items are built, named and serialised. An item's id depends only on its path
 * bytes. The display name, tier, modification time and default selection come from the constructor
 * arguments. catalog_item_json gives a fixed key order with nulls written out, and
 * append_catalog_item_json must produce text identical to that JSON value's compact dump.
 */
#include "catalog/catalog_item.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace bw {
namespace {

TEST(ItemIds, AreTheDigestOfThePathBytesOnly) {
  // The category id, tier and constructor differ from b, yet the ids match, because only the path
  // feeds the digest.
  const CatalogItem a = item_for_path("user_caches", "/Users/a/Library/Caches/CocoaPods", 1, 1,
                                      std::nullopt, true, std::nullopt);
  const CatalogItem b =
      build_catalog_item("pkg_cocoapods", Tier::rebuildable, "/Users/a/Library/Caches/CocoaPods", 1,
                         1, std::nullopt, std::nullopt);
  EXPECT_EQ(a.id, b.id);
  // SHA-256 of the three bytes "abc".
  EXPECT_EQ(item_id_for("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two names that differ only in bytes that are not UTF-8 share their lossy text, not their id:
  // a selection must never resolve to the other file.
  EXPECT_NE(item_id_for("/x/\xFF"), item_id_for("/x/\xFE"));
  // The id is taken from the raw bytes, so a lone invalid byte and the bytes lossy conversion
  // would put in its place still give different ids.
  EXPECT_NE(item_id_for("/x/\xFF"), item_id_for("/x/\xEF\xBF\xBD"));
  EXPECT_EQ(item_id_for("/x/\xFF"),
            "a37b4835b3dcb3cb3e54db778c43372d07502362d62e65123b2f13e3d6cd9712");
}

// Each case maps a path to its display name: a trailing slash is ignored, the root keeps "/", ".."
// is kept as written, and an invalid byte becomes its lossy text.
TEST(CatalogItems, DisplayNamesAndFields) {
  const struct {
    std::string path, name;
  } cases[] = {
      {"/Users/a/Library/Caches", "Caches"},
      {"/Users/a/Library/Caches/", "Caches"},
      {"/", "/"},
      {"/a/..", "/a/.."},
      {"/a/\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_for_path("c", c.path, 0, 0, std::nullopt, false, std::nullopt).display_name,
              c.name)
        << c.path;
  }

  const CatalogItem item = item_for_path("user_logs", "/h/Library/Logs/x", 10, 2,
                                         FileTime{1'700'000'000, 500'000'000}, true, "hint");
  // The "user_logs" category gives Tier::safe here; the true argument becomes selected_by_default.
  EXPECT_EQ(item.tier, Tier::safe);
  EXPECT_EQ(item.logical_kind, LogicalKind::fs_tree);
  // Milliseconds are seconds times 1000 plus nanoseconds divided by a million: 1'700'000'000 ×
  // 1000 + 500'000'000 / 1'000'000 = 1'700'000'000'500.
  EXPECT_EQ(item.mtime_ms, 1'700'000'000'500u);
  EXPECT_TRUE(item.selected_by_default);
  EXPECT_FALSE(item.action_key.has_value());
  // A time before the epoch (-5 seconds) gives no mtime_ms rather than a negative or wrapped
  // value.
  EXPECT_EQ(item_for_path("c", "/x", 0, 0, FileTime{-5, 0}, false, std::nullopt).mtime_ms,
            std::nullopt);
  // build_catalog_item has no selection argument; this Tier::optional item comes out not selected.
  EXPECT_FALSE(build_catalog_item("c", Tier::optional, "/x", 0, 0, std::nullopt, std::nullopt)
                   .selected_by_default);
}

TEST(CatalogItems, JsonKeepsFieldOrderAndWritesNulls) {
  const CatalogItem action =
      action_item("docker_unused", Tier::optional, "docker:images", "Unused images",
                  LogicalKind::docker_image, 2048, "hint", "docker:images");
  // An action item has no path or mtime, so both appear as null; its file_count is 0. The expected
  // string also fixes the order of every key.
  EXPECT_EQ(catalog_item_json(action).dump(),
            R"({"id":"docker:images","category_id":"docker_unused","tier":"optional","path":null,)"
            R"("logical_kind":"docker_image","bytes":2048,"file_count":0,"mtime_ms":null,)"
            R"("rebuild_hint":"hint","selected_by_default":false,"display_name":"Unused images",)"
            R"("action_key":"docker:images"})");

  // A file name that is not UTF-8 still serialises (as its lossy text).
  const CatalogItem odd = item_for_path("c", "/tmp/\xC3(", 1, 1, std::nullopt, false, std::nullopt);
  const std::string json = catalog_item_json(odd).dump();
  EXPECT_NE(json.find("\"path\":\"/tmp/\xEF\xBF\xBD(\""), std::string::npos) << json;
  // Only the JSON text is lossy; the stored path keeps its original bytes.
  EXPECT_EQ(odd.path->native(), "/tmp/\xC3(");
}

TEST(CatalogItems, TextWriterMatchesTheJsonValue) {
  CatalogItem everything = item_for_path("user_logs", "/h/Library/Logs/x.log", 10, 2,
                                         FileTime{1'700'000'000, 500'000'000}, true, "hint");
  everything.action_key = "key";
  // The largest uint64_t checks that the number is written in full, without wrapping or sign.
  everything.bytes = std::numeric_limits<std::uint64_t>::max();
  // Each kind of character that must be escaped, alone in otherwise plain text and mixed.
  CatalogItem escapes =
      item_for_path("c", "/h/a \"q\" \\b\n\x01\x1f\x7f", 0, 0, std::nullopt, false, R"(C:\dir)");
  escapes.display_name = R"(say "hi")";
  escapes.action_key = "tab\there";
  CatalogItem unicode = item_for_path("c", "/Users/\xC3\xA9/\xE6\x97\xA5/\xF0\x9F\x8E\x89.txt", 1,
                                      1, std::nullopt, false, "\xE2\x80\x94 dash");
  CatalogItem not_utf8 = action_item("c\xFF", Tier::dangerous, "id\xC3(", "name\xE2\x82",
                                     LogicalKind::cli_action, 0, std::nullopt, "\xF0\x9F");
  // The cases cover escapes, multi-byte text, invalid bytes in every string field, an empty hint
  // and a default-constructed item.
  const CatalogItem cases[] = {
      everything,
      escapes,
      unicode,
      not_utf8,
      action_item("docker_unused", Tier::optional, "docker:images", "Unused images",
                  LogicalKind::docker_image, 2048, "hint", "docker:images"),
      item_for_path("c", "/tmp/\xC3(", 1, 1, std::nullopt, false, std::nullopt),
      item_for_path("c", "/x/\xFF\xFE\xED\xA0\x80", 0, 0, std::nullopt, false, ""),
      build_catalog_item("c", Tier::rebuildable, "/", 0, 0, std::nullopt, std::nullopt),
      CatalogItem{},
  };
  for (const CatalogItem& item : cases) {
    // Starting with "[" checks that the writer appends to existing text rather than replacing it.
    std::string text = "[";
    append_catalog_item_json(text, item);
    // Built by appending: g++ warns falsely about an overlap in `"[" + text` at -O3.
    std::string expected = "[";
    // A compact dump with no ASCII escaping, using the replace handler so that invalid UTF-8
    // becomes replacement text instead of throwing, is the exact text the writer must match.
    expected += catalog_item_json(item).dump(-1, ' ', false,
                                             nlohmann::ordered_json::error_handler_t::replace);
    EXPECT_EQ(text, expected) << item.id;
  }
}

}  // namespace
}  // namespace bw
