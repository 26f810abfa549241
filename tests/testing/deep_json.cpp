/*
 * Builds, for each requested depth, two JSON texts nested exactly that deep. One is a chain of
 * arrays as the value of a key, with another key after it. The other is a chain of objects in
 * which every level has a second key.
 */
#include "testing/deep_json.hpp"

namespace bw::testing {

std::vector<DeepJson> deep_json_values(const std::vector<std::size_t>& depths) {
  std::vector<DeepJson> values;
  for (const std::size_t depth : depths) {
    // The outer object holds the list, which holds depth - 2 more lists.
    std::string lists = "{\"deep\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
                        ", \"after\": 1}";
    values.push_back({"a nested list before a key", depth, std::move(lists)});

    std::string objects;
    // Each level adds at most 15 bytes ({"a":  and , "b": 0}), so the reserve keeps the string
    // from regrowing.
    objects.reserve(depth * 20);
    // depth - 1 openings plus the innermost {} give depth objects. For example, depth 3 gives
    // {"a": {"a": {}, "b": 0}, "b": 0}.
    for (std::size_t level = 1; level < depth; ++level) objects += "{\"a\": ";
    objects += "{}";
    for (std::size_t level = 1; level < depth; ++level) objects += ", \"b\": 0}";
    values.push_back({"nested objects with second keys", depth, std::move(objects)});
  }
  return values;
}

}  // namespace bw::testing
