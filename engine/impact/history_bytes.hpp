#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/json_pieces.hpp"

namespace bw {

// The history's text as the parser reads it, a piece at a time, with one shortcut: asked to
// while the parser stands right after an "item_ids" key, it reads the list of ids that follows
// itself, as strictly as the parser (every element a JSON string, every string well-formed
// UTF-8 with valid escapes, only JSON white space between) at the speed of a scan, keeping the
// ids only when asked to, and hands the parser an empty list in its place. Ids are most of a
// full history's text.
class HistoryBytes {
 public:
  // `next_piece` gives the text's pieces in order, then an empty one at the end.
  explicit HistoryBytes(std::function<std::string_view()> next_piece)
      : pieces_(std::move(next_piece)) {}

  // The ":" and the list the parser would read next are read here (see above), their ids kept
  // when `keep` is true.
  void pass_over_id_list(bool keep) {
    pass_requested_ = true;
    keep_ids_ = keep;
  }
  // What was read there was no list of strings: the text is no valid history.
  bool id_list_refused() const { return refused_; }
  // The ids kept from the last list read, handed over once.
  std::vector<std::string> take_id_list() { return std::exchange(ids_, {}); }

  // The parser's input iterator; a default one is the end.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;
    explicit Iterator(HistoryBytes& bytes) : bytes_(&bytes) {}

    const char& operator*() const { return bytes_->current(); }
    Iterator& operator++() {
      bytes_->advance();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_end() == other.at_end(); }

   private:
    bool at_end() const { return bytes_ == nullptr || bytes_->at_end(); }
    HistoryBytes* bytes_ = nullptr;
  };

 private:
  bool at_end();
  const char& current() const { return stand_in_.empty() ? pieces_.front() : stand_in_.front(); }
  void advance();
  bool pass_id_list();

  JsonPieces pieces_;
  std::string_view stand_in_;  // read before the rest of the text
  bool pass_requested_ = false;
  bool keep_ids_ = false;
  bool refused_ = false;
  std::vector<std::string> ids_;
};

}  // namespace bw
