#include "impact/history_stream.hpp"

#include <nlohmann/json.hpp>

#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "impact/impact_json.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// Builds the document as the parser reads it, but hands each element of the top-level
// "entries" list over as soon as it is complete and then drops it, and keeps the item ids of
// an entry only when asked to. Keys that occur twice in one object stop the parse, as the
// strict parser refuses them.
class HistorySax {
 public:
  HistorySax(const std::function<bool(std::size_t)>& keep_item_ids,
             const std::function<void(HistoryEntry&&)>& take)
      : keep_item_ids_(keep_item_ids), take_(take) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(std::string& value) {
    if (dropping_ids_ && open_.size() == ids_depth_) return true;
    return put(Json(std::move(value)));
  }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    keys_.emplace_back();
    return open(Json::object());
  }
  bool key(std::string& name) {
    if (!keys_.back().insert(name).second) return false;
    key_ = name;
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
    const bool is_array = container.is_array();
    const bool names_entries = open_.size() == 1 && open_.front()->is_object() && key_ == "entries";
    const bool names_ids = in_entry() && open_.back()->is_object() && key_ == "item_ids";
    if (in_entries_list()) ++entry_index_;
    open_.push_back(place(std::move(container)));
    if (names_entries) {
      if (!is_array) return false;
      entries_depth_ = kEntriesDepth;
      entries_seen_ = true;
    }
    if (names_ids && is_array) {
      ids_depth_ = open_.size();
      dropping_ids_ = !keep_item_ids_(entry_index_ - 1);
    }
    return true;
  }

  bool in_entry() const { return entries_depth_ != 0 && open_.size() == kEntryDepth; }

  bool close() {
    if (open_.size() == ids_depth_) {
      ids_depth_ = 0;
      dropping_ids_ = false;
    }
    const bool closes_list = open_.size() == entries_depth_;
    Json* closed = open_.back();
    open_.pop_back();
    if (closes_list) entries_depth_ = 0;
    if (!in_entries_list()) return true;
    std::optional<HistoryEntry> entry = read_history_entry(*closed);
    if (!entry) return false;
    take_(std::move(*entry));
    open_.back()->erase(0);
    return true;
  }

  const std::function<bool(std::size_t)>& keep_item_ids_;
  const std::function<void(HistoryEntry&&)>& take_;
  Json root_;
  std::vector<Json*> open_;  // the containers being filled, outermost first
  std::vector<std::set<std::string>> keys_;
  std::string key_;
  std::size_t entries_depth_ = 0;
  bool entries_seen_ = false;
  std::size_t entry_index_ = 0;
  std::size_t ids_depth_ = 0;
  bool dropping_ids_ = false;
};

// The parser would skip a byte-order mark silently; it is not whitespace.
bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

template <typename Bytes>
bool parse_history(Bytes first, Bytes last, const std::function<bool(std::size_t)>& keep_item_ids,
                   const std::function<void(HistoryEntry&&)>& take) {
  HistorySax sax(keep_item_ids, take);
  const bool parsed = Json::sax_parse(std::move(first), std::move(last), &sax,
                                      Json::input_format_t::json, /*strict=*/true);
  return parsed && sax.complete();
}

// The bytes of a file read piece by piece, as the parser walks them; the default one is the end.
class FileBytes {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  FileBytes() = default;
  FileBytes(DataFileReader& file, std::string_view first) : file_(&file) { start(first); }

  const char& operator*() const { return *at_; }
  FileBytes& operator++() {
    if (++at_ == end_) start(file_->next());
    return *this;
  }
  FileBytes operator++(int) {
    FileBytes before = *this;
    ++*this;
    return before;
  }
  bool operator==(const FileBytes& other) const { return at_ == other.at_; }

 private:
  void start(std::string_view piece) {
    at_ = piece.empty() ? nullptr : piece.data();
    end_ = piece.empty() ? nullptr : piece.data() + piece.size();
  }

  DataFileReader* file_ = nullptr;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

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
  return parse_history(text.begin(), text.end(), keep_item_ids, take);
}

bool read_history_stream(DataFileReader& file,
                         const std::function<bool(std::size_t)>& keep_item_ids,
                         const std::function<void(HistoryEntry&&)>& take) {
  // Pieces are full but for the last, so the first holds the whole mark when there is one.
  const std::string_view first = file.next();
  if (starts_with_byte_order_mark(first)) return false;
  const bool parsed = parse_history(FileBytes(file, first), FileBytes(), keep_item_ids, take);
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
