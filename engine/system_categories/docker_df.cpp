#include "system_categories/docker_df.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "catalog/table_category.hpp"
#include "storage/json_file.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

// Longest suffixes first, so "gib" is not read as "b"; a bare "b" comes last.
constexpr std::array<std::pair<std::string_view, double>, 9> kSuffixFactors = {{
    {"tib", 1099511627776.0},
    {"tb", 1e12},
    {"gib", 1073741824.0},
    {"gb", 1e9},
    {"mib", 1048576.0},
    {"mb", 1e6},
    {"kib", 1024.0},
    {"kb", 1000.0},
    {"b", 1.0},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a plain decimal that the parser found out of range: true when its magnitude is at least
// 1 (it overflowed), false when it is below 1 (it underflowed). The position of the first
// non-zero digit plus the exponent decides.
bool decimal_overflows(std::string_view text) {
  std::int64_t int_digits = 0;
  std::int64_t first_nonzero = -1;
  std::int64_t index = 0;
  bool after_point = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (!after_point) ++int_digits;
    if (c != '0' && first_nonzero < 0) first_nonzero = index;
    ++index;
  }
  if (first_nonzero < 0) return false;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr std::int64_t kCap = std::int64_t{1} << 40;  // far beyond any double exponent
    for (; i < text.size() && is_digit(text[i]); ++i) {
      exponent = std::min(kCap, exponent * 10 + (text[i] - '0'));
    }
    if (negative) exponent = -exponent;
  }
  return int_digits - 1 - first_nonzero + exponent >= 0;
}

// A decimal floating-point number taking the whole text: an optional sign, digits with an
// optional point and exponent, or "inf", "infinity", "nan". Values beyond the double range
// become infinity, values too small for it zero.
std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (body.starts_with('+') || body.starts_with('-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // One sign only, and the parser below must not see a second one.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = decimal_overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Truncation toward zero; NaN and negatives are 0, anything from 2^64 up is the maximum.
std::uint64_t saturating_bytes(double value) {
  if (!(value > 0)) return 0;
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (value >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::uint64_t reclaimable_amount(const nlohmann::json& line) {
  const auto member = line.find("Reclaimable");
  if (member == line.end()) return 0;
  if (member->is_string()) return parse_docker_size_text(member->get_ref<const std::string&>());
  if (member->is_number_unsigned()) return member->get<std::uint64_t>();
  if (member->is_number_integer()) {
    const auto value = member->get<std::int64_t>();
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
  }
  return 0;
}

void take_line(std::string_view line, DockerReclaimable& out) {
  const std::optional<nlohmann::ordered_json> parsed = parse_json_strict(line);
  if (!parsed || !parsed->is_object()) return;
  const nlohmann::ordered_json& value = *parsed;
  const auto type = value.find("Type");
  if (type == value.end() || !type->is_string()) return;
  const std::string& name = type->get_ref<const std::string&>();
  std::uint64_t* slot = name == "Containers"    ? &out.containers
                        : name == "Images"      ? &out.images
                        : name == "Build Cache" ? &out.build_cache
                                                : nullptr;
  if (slot != nullptr) *slot = reclaimable_amount(value);
}

}  // namespace

std::uint64_t parse_docker_size_text(std::string_view text) {
  // first_word expects well-formed UTF-8; the engine's output is not trusted to be.
  const std::string valid = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
  std::string word = ascii_lower(std::string(first_word(valid)));
  if (word.empty()) word.push_back('0');
  std::string_view number = word;
  double factor = 1.0;
  for (const auto& [suffix, suffix_factor] : kSuffixFactors) {
    if (number.ends_with(suffix)) {
      number.remove_suffix(suffix.size());
      factor = suffix_factor;
      break;
    }
  }
  const std::optional<double> value = parse_decimal(number);
  if (!value) return 0;
  return saturating_bytes(*value * factor);
}

DockerReclaimable parse_docker_df_output(std::string_view output) {
  const std::string text = lossy_utf8(output);
  DockerReclaimable result;
  for (const std::string_view line : text_lines(text)) take_line(line, result);
  return result;
}

std::vector<CatalogItem> docker_prune_items(const CategoryRow& row,
                                            const DockerReclaimable& reclaimable) {
  struct Kind {
    std::uint64_t bytes;
    std::string_view key;
    std::string_view display_name;
  };
  const std::array<Kind, 3> kinds = {{
      {reclaimable.containers, "docker:prune_containers", "Stopped containers"},
      {reclaimable.images, "docker:prune_images", "Unused images"},
      {reclaimable.build_cache, "docker:prune_build_cache", "Build cache"},
  }};
  std::vector<CatalogItem> items;
  for (const Kind& kind : kinds) {
    if (kind.bytes == 0) continue;
    items.push_back(action_item(row.id, row.tier, std::string(kind.key),
                                std::string(kind.display_name), LogicalKind::docker_image,
                                kind.bytes, std::string(row.rebuild_hint), std::string(kind.key)));
  }
  return items;
}

}  // namespace bw
