/*
 * Exercises the history file that records each clean: where it lives under HOME, how load_history
 * and load_history_entries read it, and how append_history_entry adds an entry and writes the file
 * again. Each test runs in its own temporary home, so the path follows HOME, and helpers write
 * stored entries or read the raw text back. Reading never changes the file. An unreadable file
 * reads as an empty history, and the first append keeps it aside, byte for byte, before writing
 * over it. A folder that cannot be created or a file that cannot be replaced makes the append fail
 * with an io error.
 */
#include "impact/history_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "engine/crypto/uuid_text_check.hpp"
#include "engine/impact/impact_fixtures.hpp"
#include "testing/deep_json.hpp"
#include "testing/immutable_file.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::history_text;
using testing::numbered_history;
using testing::write_history;

TEST(HistoryPath, FollowsHomeOnEveryCall) {
  testing::TempHome home;
  // The path is the home folder joined with a fixed relative path.
  EXPECT_EQ(history_path(),
            home / "Library/Application Support/app.brackenwolde.desktop/history.json");
  {
    // Changing HOME mid-test moves the path at once, so it is worked out on every call and not
    // cached.
    testing::ScopedEnv other("HOME", "/somewhere/else");
    EXPECT_EQ(history_path(),
              fs::path("/somewhere/else/Library/Application Support/app.brackenwolde.desktop/"
                       "history.json"));
  }
  // With HOME unset, the same relative path starts at the file system root.
  testing::ScopedEnv unset("HOME", std::nullopt);
  EXPECT_EQ(history_path(),
            fs::path("/Library/Application Support/app.brackenwolde.desktop/history.json"));
}

TEST(History, AMissingFileIsAnEmptyHistoryAndTheFirstAppendCreatesFolderAndFile) {
  testing::TempHome home;
  EXPECT_TRUE(load_history().empty());

  // The new entry's timestamp must fall between two clock readings taken around the call.
  const UtcTime before = utc_now();
  // Arguments: the item ids, the requested and freed byte counts, the skipped items (item id,
  // path, reason) and the per-category breakdown.
  const auto entry = append_history_entry({"b", "a"}, 300, 200, {{"b", fs::path("/x/b"), "in use"}},
                                          {{"npm", "npm cache", 200}});
  const UtcTime after = utc_now();
  ASSERT_TRUE(entry) << entry.error().message();
  EXPECT_TRUE(testing::is_uuid_v4_text(entry->id)) << entry->id;
  EXPECT_LE(before, entry->timestamp);
  EXPECT_LE(entry->timestamp, after);
  EXPECT_EQ(entry->item_ids, (std::vector<std::string>{"b", "a"}));  // as given, not sorted
  EXPECT_EQ(entry->requested_bytes, 300u);
  EXPECT_EQ(entry->freed_bytes, 200u);

  EXPECT_EQ(load_history(), std::vector<HistoryEntry>{*entry});
  // The file on disk is exactly what write_history_json makes of a one-entry history.
  EXPECT_EQ(history_text(), write_history_json(HistoryFile{{*entry}}));
}

TEST(History, NewestFirstAndAtMost200AfterAnAppend) {
  struct Case {
    int stored;
    std::size_t after_append;
  };
  // Stored 0 gives 1 entry; 199 gives 200; 200 stays at 200, so the oldest stored entry is
  // dropped; 250 also gives 200, the new entry plus the first 199 stored.
  for (const Case c : {Case{0, 1}, Case{199, 200}, Case{200, 200}, Case{250, 200}}) {
    testing::TempHome home;
    const std::vector<HistoryEntry> stored = numbered_history(c.stored);
    write_history(stored);
    // A hand-edited file with more than 200 entries is read whole.
    EXPECT_EQ(load_history(), stored);

    // value() ends the test with an exception if the append fails.
    const HistoryEntry added = append_history_entry({"new"}, 1, 1, {}, {}).value();
    const std::vector<HistoryEntry> after = load_history();
    ASSERT_EQ(after.size(), c.after_append) << c.stored;
    EXPECT_EQ(after.front(), added);
    // The rest are the newest of the stored entries, in their order.
    EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), stored.begin()));
  }
}

// Long id lists take the file over many of the pieces it is read in; nothing is lost or
// changed at their seams.
TEST(History, AHistoryOfLongIdListsIsReadAndCarriedOverWhole) {
  // 40 entries with 300 ids of 64 bytes each make about 768,000 bytes of ids.
  testing::TempHome home;
  std::vector<HistoryEntry> stored = numbered_history(40);
  for (HistoryEntry& entry : stored) {
    for (int k = 0; k < 300; ++k)
      entry.item_ids.push_back(std::string(64, static_cast<char>('a' + k % 26)));
  }
  write_history(stored);
  EXPECT_EQ(load_history(), stored);

  // The append must carry every long entry over unchanged: 41 entries and no more than the cap.
  ASSERT_TRUE(append_history_entry({"new"}, 1, 1, {}, {}));
  const std::vector<HistoryEntry> after = load_history();
  ASSERT_EQ(after.size(), stored.size() + 1);
  EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), stored.begin()));
}

// What the journal and the Impact report show: the newest entries, the ids of only a few.
TEST(History, APartialLoadKeepsTheIdsOfTheFirstEntriesOnly) {
  testing::TempHome home;
  const std::vector<HistoryEntry> stored = numbered_history(6);
  write_history(stored);
  const struct {
    std::size_t count, with_ids, loaded;
  } cases[] = {{3, 1, 3}, {10, 2, 6}, {0, 0, 0}, {4, 9, 4}};
  for (const auto& c : cases) {
    const std::vector<HistoryEntry> loaded = load_history_entries(c.count, c.with_ids);
    ASSERT_EQ(loaded.size(), c.loaded) << c.count;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      HistoryEntry expected = stored[i];
      if (i >= c.with_ids) expected.item_ids.clear();
      EXPECT_EQ(loaded[i], expected) << c.count << " " << i;
    }
  }
  // What an append writes is what the next load shows, ids and all.
  const HistoryEntry added = append_history_entry({"new"}, 1, 1, {}, {}).value();
  // After the append there are 7 entries: (2, 2) gives the new one and the first stored, both with
  // ids, and (9, 0) gives all 7.
  EXPECT_EQ(load_history_entries(2, 2), (std::vector<HistoryEntry>{added, stored[0]}));
  EXPECT_EQ(load_history_entries(9, 0).size(), 7u);
  // A fault after the entries shown still makes the whole file unreadable.
  std::string text = history_text();
  // A bare number goes in just before the text's last ']', after every entry, yet a load of one
  // entry still returns nothing, so the whole file is checked before anything is returned.
  text.insert(text.rfind(']'), ", 7");
  testing::write_file(history_path(), text);
  EXPECT_TRUE(load_history_entries(1, 1).empty());
}

TEST(History, AnUnreadableFileReadsAsEmptyAndTheNextAppendReplacesIt) {
  // good_entry has no category_breakdown key, which is optional, so each text below fails only
  // because of its one marked fault.
  const std::string good_entry =
      R"({"id": "e", "timestamp": "2024-03-01T12:34:56Z", "item_ids": [],
          "requested_bytes": 0, "freed_bytes": 0, "skipped": []})";
  const std::vector<std::string> unreadable = {
      "{}",
      "not json",
      "",
      "{\"entries\": [" + good_entry + ", " + good_entry + "] ",     // cut short
      R"({"entries": [{"id": "e", "item_ids": [], "requested_bytes": 0, "freed_bytes": 0,
                       "skipped": []}]})",                           // no timestamp
      R"({"entries": [{"id": "e", "timestamp": "2024-03-01T12:34:56Z", "item_ids": [],
                       "freed_bytes": 0, "skipped": []}]})",         // no requested_bytes
      R"({"entries": [{"id": "e", "timestamp": "2024-03-01T12:34:56Z", "item_ids": [],
                       "requested_bytes": 0, "freed_bytes": 0}]})",  // no skipped
      "\xEF\xBB\xBF{\"entries\": [" + good_entry + "]}",             // a byte-order mark first
  };
  // Each text gets a fresh home; an append after it gives exactly one entry, so nothing from the
  // unreadable file is carried into the new history.
  for (const std::string& text : unreadable) {
    testing::TempHome home;
    testing::write_file(history_path(), text);
    EXPECT_TRUE(load_history().empty()) << text;
    ASSERT_TRUE(append_history_entry({"a"}, 1, 1, {}, {}));
    EXPECT_EQ(load_history().size(), 1u) << text;
  }
}

// A file that was there but could not be read loses nothing: reading leaves it alone, and the
// first write over it keeps it aside, byte for byte, under a name that says so and when.
TEST(History, AnUnreadableFileIsKeptAsideBeforeTheFirstWriteOverIt) {
  std::string four_good;
  for (int n = 0; n < 4; ++n) {
    four_good += R"({"id": "e)" + std::to_string(n) +
                 R"(", "timestamp": "2024-03-01T12:34:56Z", "item_ids": [],
                     "requested_bytes": 1, "freed_bytes": 1, "skipped": []}, )";
  }
  // The first text holds four good entries and then a fractional freed_bytes in the fifth; one bad
  // field makes the whole file unreadable, not just that entry.
  std::vector<std::string> unreadable = {
      R"({"entries": [)" + four_good +
          R"({"id": "e4", "timestamp": "2024-03-01T12:34:56Z", "item_ids": [],
              "requested_bytes": 1, "freed_bytes": 5000.5, "skipped": []}]})",
      R"({"entries": {}})",
      "{\"entries\": [{\"id\": \"caf\xE9\"}]}",         // not UTF-8
      R"({"entries": [], "notes": {"a": 1, "a": 2}})",  // an ignored member is read as strictly
  };
  // Nested past the readers' limit, beside the list and inside an entry.
  for (const testing::DeepJson& deep : testing::deep_json_values()) {
    unreadable.push_back(R"({"entries": [], "notes": )" + deep.text + "}");
    unreadable.push_back(R"({"entries": [)" + four_good +
                         R"({"id": "e4", "timestamp": "2024-03-01T12:34:56Z", "item_ids": [],
                             "requested_bytes": 1, "freed_bytes": 1, "skipped": [], "notes": )" +
                         deep.text + "}]}");
  }
  // The kept name is the file's name, then ".unreadable-", then a compact UTC stamp of eight date
  // digits, T, six time digits and Z.
  const std::regex kept_name(R"(history\.json\.unreadable-\d{8}T\d{6}Z)");
  for (const std::string& text : unreadable) {
    // Only the first 200 characters go into failure messages, since the deep texts are long; the
    // comparisons use == inside EXPECT_TRUE, which prints no operands when it fails.
    const std::string shown = text.substr(0, 200);
    testing::TempHome home;
    testing::write_file(history_path(), text);
    EXPECT_TRUE(load_history().empty()) << shown;
    EXPECT_TRUE(history_text() == text) << shown;
    // Reading alone keeps nothing aside.
    EXPECT_TRUE(testing::kept_aside(history_path()).empty());

    ASSERT_TRUE(append_history_entry({"a"}, 1, 1, {}, {}));
    // The second append writes over a readable file, so exactly one copy must be kept, the one
    // from the first append.
    ASSERT_TRUE(append_history_entry({"b"}, 1, 1, {}, {}));
    EXPECT_EQ(load_history().size(), 2u) << shown;
    const auto kept = testing::kept_aside(history_path());
    ASSERT_EQ(kept.size(), 1u) << shown;
    EXPECT_TRUE(std::regex_match(kept.begin()->first, kept_name)) << kept.begin()->first;
    EXPECT_TRUE(kept.begin()->second == text) << shown;
  }
}

// Damage that comes again and again never costs the copy that still held the user's entries.
TEST(History, FourDamagesInARowKeepTheFirstCopy) {
  testing::TempHome home;
  const std::string first_damage =
      R"({"entries": [{"id": "kept", "timestamp": "2024-03-01T12:34:56Z", "item_ids": ["x"],
          "requested_bytes": 1, "freed_bytes": 1, "skipped": []}], "oops")";
  testing::write_file(history_path(), first_damage);
  // Damage 1 is the truncated text with a real entry; damages 2 to 4 are plain words written over
  // the repaired file, each followed by an append.
  for (int damage = 1; damage <= 4; ++damage) {
    if (damage > 1) testing::write_file(history_path(), "damage " + std::to_string(damage));
    ASSERT_TRUE(append_history_entry({"a"}, 1, 1, {}, {}));
  }
  std::vector<std::string> copies;
  for (const auto& [name, content] : testing::kept_aside(history_path())) copies.push_back(content);
  std::sort(copies.begin(), copies.end());
  // The first damaged copy survives all the later ones; of the later copies, damage 2 is gone
  // while 3 and 4 remain. The copies are sorted, so their names play no part in the check.
  EXPECT_EQ(copies, (std::vector<std::string>{"damage 3", "damage 4", first_damage}));
}

TEST(History, OptionalKeysAreFilledInAndWrittenBackInFull) {
  testing::TempHome home;
  // The timestamp has a +02:00 offset and a .250 fraction, the unknown member is nested, and the
  // three skipped items cover a missing path key, a null path and a real path.
  testing::write_file(history_path(), R"({"entries": [{
      "id": "old", "timestamp": "2024-03-01T14:34:56.250+02:00", "item_ids": ["x", "y", "z"],
      "requested_bytes": 3, "freed_bytes": 2, "unknown": {"nested": [1, 2]},
      "skipped": [{"item_id": "x", "reason": "no path key"},
                  {"item_id": "y", "path": null, "reason": "null path"},
                  {"item_id": "z", "path": "/p/z", "reason": "with path"}]}]})");

  const std::vector<HistoryEntry> read = load_history();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].category_breakdown.empty());
  // The offset is taken off to give UTC seconds, and the .250 fraction becomes 250,000,000
  // nanoseconds.
  EXPECT_EQ(read[0].timestamp, (UtcTime{1709296496, 250'000'000}));
  ASSERT_EQ(read[0].skipped.size(), 3u);
  EXPECT_EQ(read[0].skipped[0].path, std::nullopt);
  // A missing path key and a null path both read as no path.
  EXPECT_EQ(read[0].skipped[1].path, std::nullopt);
  EXPECT_EQ(read[0].skipped[2].path, fs::path("/p/z"));

  // An empty append makes the file be written again, which shows how the old entry is written
  // back.
  ASSERT_TRUE(append_history_entry({}, 0, 0, {}, {}));
  const std::string text = history_text();
  // The old timestamp is written back in UTC with Z, keeping its fraction.
  EXPECT_NE(text.find(R"("timestamp": "2024-03-01T12:34:56.250Z")"), std::string::npos);
  // The unknown member is not written back.
  EXPECT_EQ(text.find("unknown"), std::string::npos);
  // Both kinds of missing path are written as an explicit "path": null.
  EXPECT_NE(text.find("\"item_id\": \"x\",\n          \"path\": null,"), std::string::npos);
  EXPECT_NE(text.find("\"item_id\": \"y\",\n          \"path\": null,"), std::string::npos);
  // The old entry gained its breakdown key; the new one has its own.
  std::size_t breakdowns = 0;
  // Each match moves the search one character on; the old entry gains an empty breakdown and the
  // new entry has its own, so the count is 2.
  for (std::size_t at = text.find("\"category_breakdown\": []"); at != std::string::npos;
       at = text.find("\"category_breakdown\": []", at + 1)) {
    ++breakdowns;
  }
  EXPECT_EQ(breakdowns, 2u);
}

TEST(History, APathThatIsNotUtf8IsStoredInItsLossyFormAndTheHistoryIsKept) {
  testing::TempHome home;
  ASSERT_TRUE(append_history_entry({"first"}, 1, 1, {}, {}));
  const auto entry =
      append_history_entry({"second"}, 1, 0, {{"i", fs::path("/tmp/bad\xFFname"), "busy"}}, {});
  ASSERT_TRUE(entry);
  const std::vector<HistoryEntry> read = load_history();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].skipped[0].path, fs::path("/tmp/bad\xEF\xBF\xBDname"));
  EXPECT_EQ(read[1].item_ids, std::vector<std::string>{"first"});
}

TEST(History, AFolderThatCannotBeCreatedFailsTheAppendWithAnIoError) {
  testing::TempHome home;
  // A plain file named Library blocks the folder from being created: the append fails with error
  // 20 and leaves no history behind.
  testing::write_file(home / "Library", "a file where the folder should be");
  const auto entry = append_history_entry({"a"}, 1, 1, {}, {});
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().kind(), EngineErrorKind::Io);
  EXPECT_EQ(entry.error().message(), "io error: Not a directory (os error 20)");
  EXPECT_TRUE(load_history().empty());
}

TEST(History, AFileThatCannotBeReplacedFailsTheAppendWithAnIoError) {
  testing::TempHome home;
  ASSERT_TRUE(append_history_entry({"a"}, 1, 1, {}, {}));
  const std::string before = history_text();
  // The immutable flag on the history's folder stops the file from being replaced: the append
  // fails with error 1 and the old text stays as it was. File systems without the flag skip the
  // test.
  const testing::ScopedImmutable frozen(history_path().parent_path());
  if (!frozen.active()) GTEST_SKIP() << "no immutable flag on this file system";
  const auto entry = append_history_entry({"b"}, 1, 1, {}, {});
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().message(), "io error: Operation not permitted (os error 1)");
  EXPECT_EQ(history_text(), before);
}

// Something other than a plain file under the history's name is kept aside as it is, with what
// it holds, and the append starts a new history.
TEST(History, AFolderInPlaceOfTheFileIsKeptAside) {
  testing::TempHome home;
  // A folder with a file inside sits at the history's path; after the append it is kept aside
  // under the kept name with its content, and the new history holds one entry.
  testing::write_file(history_path() / "inside", "kept");
  ASSERT_TRUE(append_history_entry({"a"}, 1, 1, {}, {}));
  EXPECT_EQ(load_history().size(), 1u);
  const auto kept = testing::kept_aside(history_path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_whole_file(history_path().parent_path() / kept.begin()->first / "inside").value(),
            "kept");
}

}  // namespace
}  // namespace bw
