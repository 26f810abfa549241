#include "clean/clean_order.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "support/utf8_text.hpp"

namespace bw {
namespace {

// Components as a path reader counts them: repeated separators, interior "." and a trailing
// separator add nothing; the root is one.
std::size_t depth_of(const std::optional<std::filesystem::path>& path) {
  if (!path) return 0;
  const std::string& text = path->native();
  std::size_t depth = !text.empty() && text.front() == '/' ? 1 : 0;
  bool leading = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view name(text.data() + start, end - start);
    // A leading "." of a relative path stays, as "current folder".
    if (!name.empty() && (name != "." || (leading && depth == 0))) ++depth;
    if (!name.empty()) leading = false;
    start = end + 1;
  }
  return depth;
}

}  // namespace

bool clean_order(const CatalogItem& a, const CatalogItem& b) {
  const std::size_t depth_a = depth_of(a.path);
  const std::size_t depth_b = depth_of(b.path);
  if (depth_a != depth_b) return depth_a > depth_b;
  if (!a.path || !b.path) return !a.path && b.path;
  return path_text(*a.path) < path_text(*b.path);
}

void sort_for_clean(std::vector<CatalogItem>& items) {
  std::stable_sort(items.begin(), items.end(), clean_order);
}

}  // namespace bw
