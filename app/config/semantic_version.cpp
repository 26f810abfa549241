/*
 * Parses and orders semantic versions. parse_semantic_version drops build metadata at the first
 * '+', splits off the pre-release at the first '-', and reads exactly three numbers through
 * numeric_part. compare_versions compares the three numbers, then ranks a release above its
 * pre-releases, then compares pre-release fields one by one with compare_identifiers.
 */
#include <algorithm>
#include <charconv>

#include "config/app_context.hpp"

namespace bw {
namespace {

std::optional<std::uint64_t> numeric_part(std::string_view text) {
  // A leading zero makes a field non-numeric: "0" gives 0 but "01" gives nullopt, and from_chars
  // fails on a sign or on a value beyond uint64.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text, so "3a" is not numeric.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Splits at the first '.', or takes the rest.
std::string_view take_field(std::string_view& rest) {
  auto dot = rest.find('.');
  auto field = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return field;
}

// Numeric fields compare by value, so "9" sorts before "10". A field that fails numeric_part, such
// as "01", is compared bytewise as text.
int compare_identifiers(std::string_view a, std::string_view b) {
  auto na = numeric_part(a);
  auto nb = numeric_part(b);
  if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  if (na) return -1;  // numeric identifiers sort before alphanumeric ones
  if (nb) return 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  // With no '+', find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('+'));
  auto dash = text.find('-');
  std::string_view core = text.substr(0, dash);
  std::string_view pre =
      dash == std::string_view::npos ? std::string_view() : text.substr(dash + 1);
  if (dash != std::string_view::npos) {
    // Only the characters are checked here: letters, digits, '-' and '.'. A '-' after the first
    // one stays inside the pre-release, so "1.0.0-rc-1" gives "rc-1".
    if (pre.empty() ||
        !std::ranges::all_of(pre, [](char c) { return is_identifier_char(c) || c == '.'; }))
      return std::nullopt;
  }
  SemanticVersion version;
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto value = numeric_part(core.substr(0, dot));
    if (!value) return std::nullopt;
    *parts[i] = *value;
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  version.pre_release = std::string(pre);
  return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // For equal numbers, a release outranks its pre-release: 1.0.0 against 1.0.0-rc.1 gives 1.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() && b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  std::string_view ra = a.pre_release;
  std::string_view rb = b.pre_release;
  // When all shared fields are equal, the side with fewer fields sorts first. "alpha" against
  // "alpha.1" matches "alpha", then ra is empty and the result is -1.
  while (!ra.empty() || !rb.empty()) {
    if (ra.empty()) return -1;
    if (rb.empty()) return 1;
    int order = compare_identifiers(take_field(ra), take_field(rb));
    if (order != 0) return order;
  }
  return 0;
}

}  // namespace bw
