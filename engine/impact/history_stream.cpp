#include "impact/history_stream.hpp"

#include <nlohmann/json.hpp>

#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "impact/history_bytes.hpp"
#include "impact/impact_json.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// Builds the document as the parser reads it, but hands each element of the top-level
// "entries" list over as soon as it is complete and then drops it, and keeps the item ids of
// an entry only when asked to. An entry's list of ids is read by the byte source's own scan,
// which keeps them only when asked to, and the parser sees an empty list. Keys that occur twice
// in one object stop the parse, as the strict parser refuses them.
class HistorySax {
 public:
  HistorySax(HistoryBytes& bytes, const std::function<bool(std::size_t)>& keep_item_ids,
             const std::function<void(HistoryEntry&&)>& take)
      : bytes_(bytes), keep_item_ids_(keep_item_ids), take_(take) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(std::string& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    keys_.emplace_back();
    return open(Json::object());
  }
  bool key(std::string& name) {
    if (!keys_.back().insert(name).second) return false;
    key_ = name;
    if (in_entry() && name == "item_ids")
      bytes_.pass_over_id_list(keep_item_ids_(entry_index_ - 1));
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    return close();
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // The whole text was a valid history.
  bool complete() const { return root_.is_object() && entries_seen_; }

 private:
  static constexpr std::size_t kEntriesDepth = 2;  // the root object, then the list
  static constexpr std::size_t kEntryDepth = 3;

  bool in_entries_list() const { return entries_depth_ != 0 && open_.size() == entries_depth_; }

  // Places a value in the innermost open container (or as the root) and returns where it went.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_object()) return &(parent[key_] = std::move(value));
    parent.push_back(std::move(value));
    return &parent.back();
  }

  bool put(Json value) {
    // Every element of the list must be an entry object.
    if (in_entries_list()) return false;
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (bytes_.id_list_refused()) return false;
    const bool is_array = container.is_array();
    const bool names_entries = open_.size() == 1 && open_.front()->is_object() && key_ == "entries";
    if (in_entries_list()) ++entry_index_;
    open_.push_back(place(std::move(container)));
    if (names_entries) {
      if (!is_array) return false;
      entries_depth_ = kEntriesDepth;
      entries_seen_ = true;
    }
    return true;
  }

  bool in_entry() const { return entries_depth_ != 0 && open_.size() == kEntryDepth; }

  bool close() {
    const bool closes_list = open_.size() == entries_depth_;
    Json* closed = open_.back();
    open_.pop_back();
    if (closes_list) entries_depth_ = 0;
    if (!in_entries_list()) return true;
    std::optional<HistoryEntry> entry = read_history_entry(*closed);
    if (!entry) return false;
    entry->item_ids = bytes_.take_id_list();
    take_(std::move(*entry));
    open_.back()->erase(0);
    return true;
  }

  HistoryBytes& bytes_;
  const std::function<bool(std::size_t)>& keep_item_ids_;
  const std::function<void(HistoryEntry&&)>& take_;
  Json root_;
  std::vector<Json*> open_;  // the containers being filled, outermost first
  std::vector<std::set<std::string>> keys_;
  std::string key_;
  std::size_t entries_depth_ = 0;
  bool entries_seen_ = false;
  std::size_t entry_index_ = 0;
};

// The parser would skip a byte-order mark silently; it is not whitespace.
bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

bool parse_history(HistoryBytes& bytes, const std::function<bool(std::size_t)>& keep_item_ids,
                   const std::function<void(HistoryEntry&&)>& take) {
  HistorySax sax(bytes, keep_item_ids, take);
  const bool parsed = Json::sax_parse(HistoryBytes::Iterator(bytes), HistoryBytes::Iterator(), &sax,
                                      Json::input_format_t::json, /*strict=*/true);
  return parsed && sax.complete() && !bytes.id_list_refused();
}

// `text` moved right by `indent` spaces on every line but the first.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  for (std::size_t line_end; (line_end = text.find('\n')) != std::string_view::npos;) {
    out.append(text.substr(0, line_end + 1));
    out.append(indent);
    text.remove_prefix(line_end + 1);
  }
  out.append(text);
}

}  // namespace

bool read_history_stream(std::string_view text,
                         const std::function<bool(std::size_t)>& keep_item_ids,
                         const std::function<void(HistoryEntry&&)>& take) {
  if (starts_with_byte_order_mark(text)) return false;
  HistoryBytes bytes([text]() mutable { return std::exchange(text, {}); });
  return parse_history(bytes, keep_item_ids, take);
}

bool read_history_stream(DataFileReader& file,
                         const std::function<bool(std::size_t)>& keep_item_ids,
                         const std::function<void(HistoryEntry&&)>& take) {
  // Pieces are full but for the last, so the first holds the whole mark when there is one.
  const std::string_view first = file.next();
  if (starts_with_byte_order_mark(first)) return false;
  HistoryBytes bytes([&file, piece = first]() mutable {
    return piece.empty() ? file.next() : std::exchange(piece, {});
  });
  const bool parsed = parse_history(bytes, keep_item_ids, take);
  return parsed && !file.failed();
}

HistoryTextWriter::HistoryTextWriter() : text_("{\n  \"entries\": [") {}

std::string HistoryTextWriter::take_written() { return std::exchange(text_, {}); }

void HistoryTextWriter::add(const HistoryEntry& entry) {
  text_ += empty_ ? "\n    " : ",\n    ";
  empty_ = false;
  append_indented(
      text_, history_entry_json(entry).dump(2, ' ', false, Json::error_handler_t::replace), "    ");
}

std::string HistoryTextWriter::finish() && {
  text_ += empty_ ? "]\n}" : "\n  ]\n}";
  return std::move(text_);
}

}  // namespace bw
