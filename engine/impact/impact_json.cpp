/*
 * Turns the history and statistics records into JSON and reads them back. Writing goes through one
 * member list, visit_entry_members, which feeds either JsonMember to build a JSON value or
 * TextMember to append compact text directly. write_history_json hands each entry to a
 * HistoryTextWriter. Reading checks the type of every value: member finds a key, read_text,
 * read_count and read_time convert leaf values, and read_history_entry refuses the whole entry on
 * the first wrong one. read_history_json collects the entries that read_history_stream gives with
 * all id lists kept, and read_stats_json feeds read_stats_pieces one piece.
 */
#include "impact/impact_json.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "impact/history_stream.hpp"
#include "impact/stats_stream.hpp"
#include "storage/json_file.hpp"
#include "support/json_text.hpp"
#include "support/utf8_text.hpp"
#include "time/rfc3339.hpp"

namespace bw {

using Json = nlohmann::ordered_json;

// ---- writing --------------------------------------------------------------------------------

Json optional_time_json(const std::optional<UtcTime>& time) {
  // A missing time is written as JSON null rather than leaving the key out, so the key is always
  // present.
  return time ? Json(format_rfc3339(*time)) : Json(nullptr);
}

Json history_category_json(const HistoryCategory& category) {
  Json out = Json::object();
  out["category_id"] = category.category_id;
  out["display_name"] = category.display_name;
  out["freed_bytes"] = category.freed_bytes;
  return out;
}

Json history_categories_json(const std::vector<HistoryCategory>& categories) {
  Json out = Json::array();
  for (const auto& category : categories) out.push_back(history_category_json(category));
  return out;
}

Json skip_reason_json(const SkipReason& skip) {
  Json out = Json::object();
  out["item_id"] = skip.item_id;
  // A path that is not valid UTF-8 is kept in its lossy form rather than refusing the clean's
  // record.
  out["path"] = skip.path ? Json(path_text(*skip.path)) : Json(nullptr);
  out["reason"] = skip.reason;
  return out;
}

Json partly_cleaned_json(const PartlyCleaned& part) {
  Json out = Json::object();
  out["item_id"] = part.item_id;
  out["path"] = part.path ? Json(path_text(*part.path)) : Json(nullptr);
  out["freed_bytes"] = part.freed_bytes;
  out["files"] = part.files;
  out["reason"] = part.reason;
  return out;
}

namespace {

// The entry's members in their JSON order, each handed to `member(key, value)`: a text, the
// list of item ids, a count, or a value built as JSON. The one list of the entry's JSON form,
// for both writers below.
template <typename Member>
void visit_entry_members(const HistoryEntry& entry, Member&& member) {
  // The formatted time is a temporary, and its view lasts only for this call, so a handler must
  // copy the text rather than keep the view.
  member("id", std::string_view(entry.id));
  member("timestamp", std::string_view(format_rfc3339(entry.timestamp)));
  member("item_ids", entry.item_ids);
  member("requested_bytes", entry.requested_bytes);
  member("freed_bytes", entry.freed_bytes);
  // The skip reasons are built as a JSON value for both handlers. TextMember then dumps it
  // compactly, so only the ids, texts, counts and categories take the hand-written path.
  Json skipped = Json::array();
  for (const auto& skip : entry.skipped) skipped.push_back(skip_reason_json(skip));
  member("skipped", std::move(skipped));
  // Each handler has its own overload for the category list: JsonMember goes through
  // history_categories_json and TextMember through append_categories_compact_json.
  member("category_breakdown", entry.category_breakdown);
  // Last, so that a reader that knows only the keys above reads the entry as before.
  Json partly = Json::array();
  for (const auto& part : entry.partly_cleaned) partly.push_back(partly_cleaned_json(part));
  member("partly_cleaned", std::move(partly));
}

// Sets each member on an ordered_json object, which keeps insertion order, so the keys come out in
// visit_entry_members' order.
struct JsonMember {
  Json& json;
  template <typename Value>
  void operator()(const char* key, Value&& value) const {
    // Strings, id lists, counts and built JSON values all land here. The non-template overload
    // below wins for the category list.
    json[key] = std::forward<Value>(value);
  }
  void operator()(const char* key, const std::vector<HistoryCategory>& categories) const {
    json[key] = history_categories_json(categories);
  }
};

// Appends the members as the JSON library writes them compactly: a full history's id lists are
// most of what is written.
struct TextMember {
  std::string& out;
  // True until the first key is written. That key opens the object with '{' and each later key is
  // preceded by ','. The caller appends the closing '}'.
  bool first = true;
  void key(const char* name) {
    out += first ? '{' : ',';
    first = false;
    append_json_text(out, name);
    out += ':';
  }
  void operator()(const char* name, std::string_view text) {
    key(name);
    append_json_text(out, text);
  }
  void operator()(const char* name, const std::vector<std::string>& texts) {
    key(name);
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ',';
      append_json_text(out, texts[i]);
    }
    out += ']';
  }
  void operator()(const char* name, std::uint64_t count) {
    key(name);
    out += std::to_string(count);
  }
  void operator()(const char* name, const std::vector<HistoryCategory>& categories) {
    key(name);
    append_categories_compact_json(out, categories);
  }
  void operator()(const char* name, const Json& value) {
    key(name);
    // Indent -1 gives the compact form, and false keeps non-ASCII as UTF-8. The replace handler
    // puts U+FFFD in place of invalid UTF-8 instead of throwing.
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
};

}  // namespace

// For example, one category with id "a", name "A" and 5 bytes appends
// [{"category_id":"a","display_name":"A","freed_bytes":5}], and an empty list appends [].
void append_categories_compact_json(std::string& out,
                                    const std::vector<HistoryCategory>& categories) {
  out += '[';
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (i > 0) out += ',';
    // A fresh TextMember for each category, so that its first key opens a new object.
    TextMember member{out};
    member("category_id", std::string_view(categories[i].category_id));
    member("display_name", std::string_view(categories[i].display_name));
    member("freed_bytes", categories[i].freed_bytes);
    out += '}';
  }
  out += ']';
}

Json history_entry_json(const HistoryEntry& entry) {
  Json out = Json::object();
  visit_entry_members(entry, JsonMember{out});
  return out;
}

// Two entries give "[{...},{...}]" and none give "[]".
std::string history_entries_compact_json(const std::vector<HistoryEntry>& entries) {
  std::string out = "[";
  for (const HistoryEntry& entry : entries) {
    // A size above 1 means an entry already follows the '[', so only later entries get a comma.
    if (out.size() > 1) out += ',';
    // Passed as an lvalue so that the one `first` flag carries across all of the entry's members.
    TextMember member{out};
    visit_entry_members(entry, member);
    out += '}';
  }
  out += ']';
  return out;
}

namespace {

// ---- reading --------------------------------------------------------------------------------

const Json* member(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Any non-string, null included, is refused.
std::optional<std::string> read_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A JSON integer in 0..2^64-1. Fractions and exponents parse as floating point and are refused,
// as are negative numbers; the parser gives any integer too large for 64 bits as floating point.
std::optional<std::uint64_t> read_count(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Of signed integers only zero passes, so every negative count is refused.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;  // "-0"
  return std::nullopt;
}

std::optional<UtcTime> read_time(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  // get_ref reads the stored string without copying it, and parse_rfc3339 decides whether it is a
  // valid time.
  return parse_rfc3339(value.get_ref<const std::string&>());
}

// All three keys are required, and unknown keys are ignored.
std::optional<HistoryCategory> read_category(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* id = member(value, "category_id");
  const Json* name = member(value, "display_name");
  const Json* freed = member(value, "freed_bytes");
  if (id == nullptr || name == nullptr || freed == nullptr) return std::nullopt;
  auto category_id = read_text(*id);
  auto display_name = read_text(*name);
  const auto freed_bytes = read_count(*freed);
  if (!category_id || !display_name || !freed_bytes) return std::nullopt;
  return HistoryCategory{std::move(*category_id), std::move(*display_name), *freed_bytes};
}

// One bad category refuses the whole list. An empty array reads as an empty list.
std::optional<std::vector<HistoryCategory>> read_categories(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<HistoryCategory> list;
  for (const Json& element : value) {
    auto category = read_category(element);
    if (!category) return std::nullopt;
    list.push_back(std::move(*category));
  }
  return list;
}

// An item's optional `path`: missing or null is none; false when it is there but no text.
bool read_item_path(const Json& object, std::optional<std::filesystem::path>& path) {
  const Json* value = member(object, "path");
  if (value == nullptr || value->is_null()) return true;
  auto text = read_text(*value);
  if (!text) return false;
  path = std::filesystem::path(std::move(*text));
  return true;
}

// item_id and reason are required texts; path is optional.
std::optional<SkipReason> read_skip(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* item_id = member(value, "item_id");
  const Json* reason = member(value, "reason");
  if (item_id == nullptr || reason == nullptr) return std::nullopt;
  SkipReason skip;
  auto id_text = read_text(*item_id);
  auto reason_text = read_text(*reason);
  if (!id_text || !reason_text) return std::nullopt;
  skip.item_id = std::move(*id_text);
  skip.reason = std::move(*reason_text);
  if (!read_item_path(value, skip.path)) return std::nullopt;
  return skip;
}

// All four keys are required. Both counts must pass read_count, so each is in 0..2^64-1.
std::optional<PartlyCleaned> read_partly_cleaned(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* item_id = member(value, "item_id");
  const Json* freed = member(value, "freed_bytes");
  const Json* files = member(value, "files");
  const Json* reason = member(value, "reason");
  if (item_id == nullptr || freed == nullptr || files == nullptr || reason == nullptr) {
    return std::nullopt;
  }
  PartlyCleaned part;
  auto id_text = read_text(*item_id);
  const auto freed_bytes = read_count(*freed);
  const auto file_count = read_count(*files);
  auto reason_text = read_text(*reason);
  if (!id_text || !freed_bytes || !file_count || !reason_text) return std::nullopt;
  part.item_id = std::move(*id_text);
  part.freed_bytes = *freed_bytes;
  part.files = *file_count;
  part.reason = std::move(*reason_text);
  if (!read_item_path(value, part.path)) return std::nullopt;
  return part;
}

}  // namespace

// The six required keys must all be present before any of them is converted. Keys the entry does
// not know are ignored.
std::optional<HistoryEntry> read_history_entry(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* id = member(value, "id");
  const Json* timestamp = member(value, "timestamp");
  const Json* item_ids = member(value, "item_ids");
  const Json* requested = member(value, "requested_bytes");
  const Json* freed = member(value, "freed_bytes");
  const Json* skipped = member(value, "skipped");
  if (id == nullptr || timestamp == nullptr || item_ids == nullptr || requested == nullptr ||
      freed == nullptr || skipped == nullptr) {
    return std::nullopt;
  }

  HistoryEntry entry;
  auto id_text = read_text(*id);
  const auto time = read_time(*timestamp);
  const auto requested_bytes = read_count(*requested);
  const auto freed_bytes = read_count(*freed);
  if (!id_text || !time || !requested_bytes || !freed_bytes) return std::nullopt;
  entry.id = std::move(*id_text);
  entry.timestamp = *time;
  entry.requested_bytes = *requested_bytes;
  entry.freed_bytes = *freed_bytes;

  // The ids must be an array of strings. An empty array is valid and gives no ids.
  if (!item_ids->is_array()) return std::nullopt;
  for (const Json& element : *item_ids) {
    auto item_id = read_text(element);
    if (!item_id) return std::nullopt;
    entry.item_ids.push_back(std::move(*item_id));
  }

  if (!skipped->is_array()) return std::nullopt;
  for (const Json& element : *skipped) {
    auto skip = read_skip(element);
    if (!skip) return std::nullopt;
    entry.skipped.push_back(std::move(*skip));
  }

  // Older files may lack the breakdown and the partly cleaned items; they then read as empty.
  if (const Json* breakdown = member(value, "category_breakdown"); breakdown != nullptr) {
    // A key that is present but null, or not a valid category list, refuses the entry rather than
    // reading as empty.
    auto categories = read_categories(*breakdown);
    if (!categories) return std::nullopt;
    entry.category_breakdown = std::move(*categories);
  }
  if (const Json* partly = member(value, "partly_cleaned"); partly != nullptr) {
    // As with the breakdown, a present but non-array value refuses the entry.
    if (!partly->is_array()) return std::nullopt;
    for (const Json& element : *partly) {
      auto part = read_partly_cleaned(element);
      if (!part) return std::nullopt;
      entry.partly_cleaned.push_back(std::move(*part));
    }
  }
  return entry;
}

std::string write_history_json(const HistoryFile& history) {
  // Goes through the same writer used for writing an entry at a time, so both ways give the same
  // bytes.
  HistoryTextWriter writer;
  for (const HistoryEntry& entry : history.entries) writer.add(entry);
  return std::move(writer).finish();
}

std::string write_stats_json(const StatsFile& stats) {
  // Keys come out in insertion order because ordered_json keeps it, and pretty_json then formats
  // the text.
  Json out = Json::object();
  out["lifetime_freed_bytes"] = stats.lifetime_freed_bytes;
  out["lifetime_cleans"] = stats.lifetime_cleans;
  out["first_clean_at"] = optional_time_json(stats.first_clean_at);
  out["last_clean_at"] = optional_time_json(stats.last_clean_at);
  out["by_category"] = history_categories_json(stats.by_category);
  out["seeded_from_history"] = stats.seeded_from_history;
  return pretty_json(out);
}

std::optional<HistoryFile> read_history_json(std::string_view text) {
  HistoryFile history;
  const bool valid = read_history_stream(
      text, [](std::size_t) { return true; },
      [&](HistoryEntry&& entry) { history.entries.push_back(std::move(entry)); });
  // Entries collected before a failure are dropped with `history`.
  if (!valid) return std::nullopt;
  return history;
}

std::optional<StatsFile> read_stats_json(std::string_view text) {
  // The first call hands over the whole text and leaves the captured view empty, so every later
  // call gives an empty piece. mutable lets the lambda change its own copy.
  return read_stats_pieces([text]() mutable { return std::exchange(text, {}); });
}

}  // namespace bw
