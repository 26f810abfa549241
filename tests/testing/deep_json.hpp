#pragma once
// Damaged JSON of the two shapes that once cost a stack overflow or quadratic time: a deeply
// nested value followed by a key, and nested objects each followed by a second key.

#include <cstddef>
#include <string>
#include <vector>

namespace bw::testing {

struct DeepJson {
  std::string shape;  // what it is, for a failure message
  std::size_t depth = 0;
  std::string text;  // one JSON value, nested `depth` levels
};

// Past the readers' limit of 128 levels: just past it, a thousand deep and a million deep.
inline const std::vector<std::size_t> kDeepDepths = {129, 1'000, 100'000, 1'000'000};

// The damaged values, each of both shapes at each depth: `[[...]]` as the value of "deep" in
// an object with a key after it, and {"a": {"a": ..., "b": 0}, "b": 0}. `depth` counts every
// container, the outer object included.
std::vector<DeepJson> deep_json_values(const std::vector<std::size_t>& depths = kDeepDepths);

}  // namespace bw::testing
