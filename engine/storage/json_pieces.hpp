#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace bw {

// JSON text handed over a piece at a time and read a byte or a token at a time, as strictly as
// the strict parser reads it: strings well-formed UTF-8 with valid escapes, numbers by the
// grammar and finite, containers nested at most kJsonDepthLimit deep, no key twice in one
// object. A token may be cut anywhere by the end of a piece.
class JsonPieces {
 public:
  // `next_piece` gives the text's pieces in order, then an empty one at the end.
  explicit JsonPieces(std::function<std::string_view()> next_piece)
      : next_piece_(std::move(next_piece)) {}

  // A byte of the text at hand, `front()`; false at its end.
  bool fill() { return at_ != end_ || refill(); }
  const char& front() const { return *at_; }
  void drop_front() { ++at_; }

  // The next byte of the text, taken; -1 at its end.
  int take() { return fill() ? static_cast<unsigned char>(*at_++) : -1; }
  // The same past white space.
  int take_past_space() {
    if (at_ != end_ && !is_space(*at_)) return static_cast<unsigned char>(*at_++);
    return take_after_space();
  }

  // Past a string's opening quote through its closing one; its text, unescaped, appended to
  // `out` unless that is null.
  bool pass_string(std::string* out);

  // A number whose first byte `first` was taken, through its last; its text in `text`.
  bool pass_number(int first, std::string& text);

  // A whole value whose first byte `first` was taken, standing inside `depth` open containers:
  // checked and dropped.
  bool pass_value(int first, std::size_t depth);

  // The members of an object whose "{" was taken, through its "}": each key is handed to
  // `member(key)`, which reads the member's value (its first byte not yet taken) and tells
  // whether it was sound. Keys given twice are the caller's to refuse.
  template <typename Member>
  bool pass_members(Member&& member) {
    int byte = take_past_space();
    if (byte == '}') return true;
    std::string key;
    for (;;) {
      key.clear();
      if (byte != '"' || !pass_string(&key) || take_past_space() != ':') return false;
      if (!member(std::as_const(key))) return false;
      byte = take_past_space();
      if (byte == '}') return true;
      if (byte != ',') return false;
      byte = take_past_space();
    }
  }

  // The elements of a list whose "[" was taken, through its "]": each element's first byte,
  // taken, is handed to `element(first)`, which reads the rest of it and tells whether it was
  // sound.
  template <typename Element>
  bool pass_elements(Element&& element) {
    int byte = take_past_space();
    if (byte == ']') return true;
    for (;;) {
      if (!element(byte)) return false;
      byte = take_past_space();
      if (byte == ']') return true;
      if (byte != ',') return false;
      byte = take_past_space();
    }
  }

 private:
  static bool is_space(char byte) {
    return byte == ' ' || byte == '\n' || byte == '\t' || byte == '\r';
  }
  int take_after_space();
  bool refill();
  int take_hex4();
  bool pass_escape(std::string* out);
  bool pass_utf8_tail(int lead, std::string* out);
  bool pass_literal(std::string_view rest);

  std::function<std::string_view()> next_piece_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace bw
