#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clean/clean_order.hpp"

namespace bw {
namespace {

CatalogItem item(std::string id, std::optional<std::string> path) {
  CatalogItem out;
  out.id = std::move(id);
  if (path) out.path = *path;
  return out;
}

std::vector<std::string> sorted_ids(std::vector<CatalogItem> items) {
  sort_for_clean(items);
  std::vector<std::string> ids;
  for (const CatalogItem& i : items) ids.push_back(i.id);
  return ids;
}

TEST(CleanOrder, DeepestFirstThenByTextThenItemsWithoutPath) {
  struct Case {
    std::vector<CatalogItem> items;
    std::vector<std::string> expected;
  } cases[] = {
      {{item("x", "/x"), item("c", "/a/b/c"), item("b", "/a/b")}, {"c", "b", "x"}},
      {{item("ac", "/a/c"), item("ab", "/a/b")}, {"ab", "ac"}},
      {{item("tool1", std::nullopt), item("x", "/x"), item("tool2", std::nullopt)},
       {"x", "tool1", "tool2"}},
      // Trailing and repeated separators add no depth; equal items keep their order.
      {{item("slash", "/a/b/"), item("deep", "/a/b/c"), item("twice1", "//a"), item("a", "/a"),
        item("twice2", "//a")},
       {"deep", "slash", "twice1", "twice2", "a"}},
      // Bytes compare unsigned: a name starting with a non-ASCII letter goes after "z".
      {{item("accent", "/\xc3\xa9"), item("z", "/z")}, {"z", "accent"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted_ids(c.items), c.expected);
}

}  // namespace
}  // namespace bw
