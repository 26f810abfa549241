#include "impact/history_stream.hpp"

#include <nlohmann/json.hpp>

#include <iterator>
#include <utility>

#include "impact/history_bytes.hpp"
#include "impact/impact_json.hpp"
#include "storage/json_tree_builder.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// Builds the document as the parser reads it, but hands each element of the top-level
// "entries" list over as soon as it is complete instead of keeping it, and keeps the item ids of
// an entry only when asked to. An entry's list of ids is read by the byte source's own scan,
// which keeps them only when asked to, and the parser sees an empty list. Keys that occur twice
// in one object and nesting past the readers' limit stop the parse, as the strict parser
// refuses them.
class HistorySax final : public JsonTreeSax {
 public:
  HistorySax(HistoryBytes& bytes, const std::function<bool(std::size_t)>& keep_item_ids,
             const std::function<void(HistoryEntry&&)>& take)
      : bytes_(bytes), keep_item_ids_(keep_item_ids), take_(take) {}

  // The whole text was a valid history.
  bool complete() const { return root_is_object_ && entries_seen_; }

 private:
  static constexpr std::size_t kEntriesDepth = 2;  // the root object, then the list
  static constexpr std::size_t kEntryDepth = 3;

  bool in_entries_list() const { return entries_open_ && tree_.depth() == kEntriesDepth; }
  bool in_entry() const { return entries_open_ && tree_.depth() == kEntryDepth; }

  bool name_member(std::string& name) override {
    const bool names_ids = in_entry() && name == "item_ids";
    const bool ignored = tree_.depth() == 1 && name != "entries";
    if (!tree_.key(name)) return false;
    if (names_ids) bytes_.pass_over_id_list(keep_item_ids_(entry_index_ - 1));
    if (ignored) tree_.skip_member_value();
    return true;
  }

  bool put(Json value) override {
    // Every element of the list must be an entry object.
    if (in_entries_list()) return false;
    return JsonTreeSax::put(std::move(value));
  }

  bool open(bool object) override {
    if (bytes_.id_list_refused()) return false;
    const bool names_entries =
        tree_.depth() == 1 && tree_.innermost_is_object() && tree_.pending_key() == "entries";
    if (in_entries_list()) ++entry_index_;
    if (tree_.depth() == 0) root_is_object_ = object;
    if (!tree_.open(object)) return false;
    if (names_entries) {
      if (object) return false;
      entries_open_ = true;
      entries_seen_ = true;
    }
    return true;
  }

  bool close() override {
    if (in_entries_list()) entries_open_ = false;  // the list itself closes, emptied
    Json closed = tree_.close();
    if (!in_entries_list()) {
      tree_.place(std::move(closed));
      return true;
    }
    std::optional<HistoryEntry> entry = read_history_entry(closed);
    if (!entry) return false;
    entry->item_ids = bytes_.take_id_list();
    take_(std::move(*entry));
    return true;
  }

  HistoryBytes& bytes_;
  const std::function<bool(std::size_t)>& keep_item_ids_;
  const std::function<void(HistoryEntry&&)>& take_;
  bool root_is_object_ = false;
  bool entries_open_ = false;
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
