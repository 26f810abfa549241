#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "storage/json_file.hpp"

namespace bw {

// Builds a JSON value from a parser's events, each container from the inside out: a member or
// element is moved into place once, when its container closes, never copied as the container
// grows (an ordered object copies what it holds each time its storage grows). Refuses nesting
// past kJsonDepthLimit and a key that occurs twice in one object.
class JsonTreeBuilder {
 public:
  using Json = nlohmann::ordered_json;

  JsonTreeBuilder() { open_.reserve(kJsonDepthLimit); }

  // A finished value, placed in the innermost open container, or as the root.
  void place(Json value);
  // False when the container would nest past the limit.
  bool open(bool object);
  // False when the innermost object already holds `name`.
  bool key(std::string& name);
  // The value of the member just named is read but not built: a reader that ignores a key
  // holds nothing of what it names. Its objects are still checked for twice-given keys.
  void skip_member_value() { open_.back().skip_next = true; }
  // The innermost container, finished; the caller places it (or keeps it for itself).
  Json close();

  // How many containers are open.
  std::size_t depth() const { return open_.size(); }
  bool innermost_is_object() const { return !open_.empty() && open_.back().object; }
  // The key the next member of the innermost object gets.
  const std::string& pending_key() const { return open_.back().key; }
  bool has_root() const { return has_root_; }
  Json take_root() && { return std::move(root_); }

 private:
  struct Frame {
    bool object = false;
    bool skipped = false;    // inside a value that is not built
    bool skip_next = false;  // the next member's value is not built
    std::string key;
    std::vector<Json> elements;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_set<std::string> keys;
  };

  std::vector<Frame> open_;
  Json root_;
  bool has_root_ = false;
};

// A SAX handler for nlohmann's parser that builds the whole document with a JsonTreeBuilder.
// A reader that streams part of a document, or leaves part of it unbuilt, overrides the four
// steps below.
class JsonTreeSax {
 public:
  using Json = nlohmann::ordered_json;

  virtual ~JsonTreeSax() = default;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(std::string& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(std::string& name) { return name_member(name); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  JsonTreeBuilder& tree() { return tree_; }

 protected:
  // A finished value.
  virtual bool put(Json value) {
    tree_.place(std::move(value));
    return true;
  }
  virtual bool open(bool object) { return tree_.open(object); }
  virtual bool name_member(std::string& name) { return tree_.key(name); }
  virtual bool close() { return put(tree_.close()); }

  JsonTreeBuilder tree_;
};

}  // namespace bw
