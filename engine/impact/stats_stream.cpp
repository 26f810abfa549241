#include "impact/stats_stream.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "storage/json_pieces.hpp"
#include "time/rfc3339.hpp"

namespace bw {
namespace {

// How many containers are open around a category's members: the document, the list, the
// category.
constexpr std::size_t kCategoryDepth = 3;

class StatsScan {
 public:
  StatsScan(const std::function<std::string_view()>& next_piece, bool keep_categories)
      : in_(next_piece), keep_categories_(keep_categories) {}

  std::optional<StatsFile> read() && {
    if (in_.take_past_space() != '{') return std::nullopt;
    std::unordered_set<std::string> keys;
    const bool sound = in_.pass_members([&](const std::string& key) {
      return keys.insert(key).second && read_member(key, in_.take_past_space());
    });
    // Nothing but white space may follow the document.
    if (!sound || in_.take_past_space() != -1) return std::nullopt;
    return std::move(stats_);
  }

 private:
  bool read_member(std::string_view key, int first) {
    using namespace std::string_view_literals;
    if (key == "lifetime_freed_bytes"sv) return read_count(first, stats_.lifetime_freed_bytes);
    if (key == "lifetime_cleans"sv) return read_count(first, stats_.lifetime_cleans);
    if (key == "first_clean_at"sv) return read_optional_time(first, stats_.first_clean_at);
    if (key == "last_clean_at"sv) return read_optional_time(first, stats_.last_clean_at);
    if (key == "by_category"sv) return first == '[' && read_categories();
    if (key == "seeded_from_history"sv) return read_boolean(first, stats_.seeded_from_history);
    return in_.pass_value(first, 1);  // a member no reader asks for is checked all the same
  }

  // A JSON integer in 0..2^64-1; "-0" is zero. Fractions, exponents, negative numbers and
  // anything larger are refused.
  bool read_count(int first, std::uint64_t& count) {
    if (first != '-' && (first < '0' || first > '9')) return false;
    if (!in_.pass_number(first, number_)) return false;
    if (number_ == "-0") {
      count = 0;
      return true;
    }
    const char* end = number_.data() + number_.size();
    const auto [stop, error] = std::from_chars(number_.data(), end, count);
    return error == std::errc() && stop == end;
  }

  bool read_boolean(int first, bool& value) {
    if (first != 't' && first != 'f') return false;
    value = first == 't';
    return in_.pass_value(first, 0);
  }

  // A text, kept in `text` unless that is null.
  bool read_text(int first, std::string* text) {
    if (text != nullptr) text->clear();
    return first == '"' && in_.pass_string(text);
  }

  // null, or a time as RFC 3339 text.
  bool read_optional_time(int first, std::optional<UtcTime>& time) {
    if (first == 'n') {
      time.reset();
      return in_.pass_value(first, 0);
    }
    if (!read_text(first, &text_)) return false;
    time = parse_rfc3339(text_);
    return time.has_value();
  }

  // The categories, each an object with its id, name and freed bytes, read as they come.
  bool read_categories() {
    stats_.by_category.clear();
    return in_.pass_elements([this](int first) { return first == '{' && read_category(); });
  }

  bool read_category() {
    enum : unsigned { kId = 1, kName = 2, kFreed = 4 };
    HistoryCategory category;
    std::string* id = keep_categories_ ? &category.category_id : nullptr;
    std::string* name = keep_categories_ ? &category.display_name : nullptr;
    unsigned seen = 0;
    // Keys the reader does not know are rare; only they are kept to tell one given twice.
    std::unordered_set<std::string> other_keys;
    const auto once = [&seen](unsigned key) {
      return (std::exchange(seen, seen | key) & key) == 0;
    };
    const bool sound = in_.pass_members([&](std::string_view key) {
      using namespace std::string_view_literals;
      const int first = in_.take_past_space();
      if (key == "category_id"sv) return once(kId) && read_text(first, id);
      if (key == "display_name"sv) return once(kName) && read_text(first, name);
      if (key == "freed_bytes"sv) return once(kFreed) && read_count(first, category.freed_bytes);
      return other_keys.emplace(key).second && in_.pass_value(first, kCategoryDepth);
    });
    if (!sound || seen != (kId | kName | kFreed)) return false;
    if (keep_categories_) stats_.by_category.push_back(std::move(category));
    return true;
  }

  JsonPieces in_;
  const bool keep_categories_;
  StatsFile stats_;
  std::string number_;  // the last number read, kept to spare an allocation per number
  std::string text_;
};

}  // namespace

std::optional<StatsFile> read_stats_pieces(const std::function<std::string_view()>& next_piece,
                                           bool keep_categories) {
  return StatsScan(next_piece, keep_categories).read();
}

std::optional<StatsFile> read_stats_stream(DataFileReader& file, bool keep_categories) {
  auto stats = read_stats_pieces([&file] { return file.next(); }, keep_categories);
  if (file.failed()) return std::nullopt;
  return stats;
}

}  // namespace bw
