#pragma once
// The XML form of a property list, as system tools print it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

struct PlistValue {
  enum class Kind { dict, array, string, integer, real, boolean, date, data };
  Kind kind = Kind::string;
  std::string text;                                         // scalars: the element's text
  std::vector<std::pair<std::string, PlistValue>> members;  // dict, in document order
  std::vector<PlistValue> elements;                         // array

  // A dict's value for `key`; nullptr when absent or not a dict.
  const PlistValue* find(std::string_view key) const;
  // An integer element that holds a value of 0 to 2^64-1.
  std::optional<std::uint64_t> as_unsigned() const;
};

// The value inside <plist>; nullopt for text that is not a well-formed XML property list.
std::optional<PlistValue> parse_xml_plist(std::string_view text);

}  // namespace bw
