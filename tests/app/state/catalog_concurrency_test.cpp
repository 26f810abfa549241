// Many threads page, open folders and resolve selections while another replaces the catalog, as
// the page does while a scan runs. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.hpp"
#include "sizing/size_cache.hpp"
#include "state/item_listing.hpp"
#include "state/selection.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using testing::stored_item;

// Builds one catalog generation: the folder item plus 50 files whose sizes run from size to size +
// 6 by i % 7, so each round differs and the category always totals 51.
std::vector<CatalogItem> generation(std::uint64_t size, const CatalogItem& folder) {
  std::vector<CatalogItem> items = {folder};
  for (std::uint64_t i = 0; i < 50; ++i) {
    items.push_back(stored_item("large_files", "/h/file" + std::to_string(i), size + i % 7));
  }
  return items;
}

TEST(CatalogConcurrency, ReadersSeeWholeListsWhileTheCatalogIsReplaced) {
  testing::TempHome home;
  clear_size_cache();
  for (int i = 0; i < 4; ++i) {
    // Four 100-byte files give the folder exactly four children, which the even readers check.
    testing::write_file(home / ("cache/f" + std::to_string(i)), std::string(100, 'x'));
  }
  const CatalogItem folder = stored_item("large_files", (home / "cache").string(), 1);
  AppState state{Settings{}};
  (*state.catalog.lock())["large_files"] = generation(1, folder);

  std::atomic<bool> stop = false;
  std::atomic<int> failures = 0;
  // Keeps replacing the whole catalog and clearing the preview catalog until the readers are done,
  // so every reader round can overlap a replacement.
  std::thread writer([&] {
    for (std::uint64_t round = 2; !stop; ++round) {
      auto fresh = generation(round, folder);
      *state.catalog.lock() = Catalog{{"large_files", std::move(fresh)}};
      // Clearing races with list_item_children storing sub-items, which is what the even readers
      // exercise.
      state.preview_catalog.lock()->clear();
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 60; ++round) {
        const ItemPage page = list_category_items(state, "large_files", 20, 0);
        // A page cut from a half-replaced list would show a total other than 51 or fewer than 20
        // items.
        if (page.total != 51 || page.items.size() != 20) ++failures;
        for (std::size_t i = 1; i < page.items.size(); ++i) {
          // large_files pages come largest first, so sizes must never rise along a page.
          if (page.items[i - 1].bytes < page.items[i].bytes) ++failures;
        }
        // Even threads open the folder; odd threads resolve a selection.
        if (t % 2 == 0) {
          auto children = list_item_children(state, folder.id);
          if (!children || children->total != 4) ++failures;
        } else {
          // The id asked again adds no copy.
          const std::vector<std::string> ids = {folder.id, item_id_for("/h/file3"), folder.id};
          auto items = resolve_selection(state, ids);
          // The three ids name two distinct items, so exactly two must come back.
          if (!items || items->size() != 2) ++failures;
        }
      }
    });
  }
  for (auto& reader : readers) reader.join();
  // stop is set only after every reader has joined, so the writer runs for the whole test.
  stop = true;
  writer.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace bw
