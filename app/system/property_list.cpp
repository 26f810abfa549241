/*
 * Parses an XML property list into a PlistValue tree with GLib's markup parser. The three
 * callbacks share one Builder: a stack of open frames, each either a value being built or a dict
 * key, plus the root once the outermost value closes. Start tags push a frame after checking that
 * it may appear there, text fills the top frame, and end tags pop a frame into its parent's
 * members or elements. A misplaced element or stray text sets the GError, which stops GLib, and
 * the whole parse returns none.
 */
#include "system/property_list.hpp"

#include <glib.h>

#include <charconv>
#include <cstring>
#include <memory>

namespace bw {
namespace {

struct ElementKind {
  const char* name;
  PlistValue::Kind kind;
};

// Both "true" and "false" map to boolean; the tag name itself becomes the value's text.
constexpr ElementKind kElements[] = {
    {"dict", PlistValue::Kind::dict},     {"array", PlistValue::Kind::array},
    {"string", PlistValue::Kind::string}, {"integer", PlistValue::Kind::integer},
    {"real", PlistValue::Kind::real},     {"true", PlistValue::Kind::boolean},
    {"false", PlistValue::Kind::boolean}, {"date", PlistValue::Kind::date},
    {"data", PlistValue::Kind::data},
};

// One open element: a value being built, or a dict key.
struct Frame {
  // A key frame only collects text, which becomes the parent dict's pending key.
  bool is_key = false;
  PlistValue value;
  std::string pending_key;  // dicts: the key whose value comes next
  bool has_key = false;
};

struct Builder {
  // Together, these two flags allow exactly one plist element and nothing after it.
  bool in_plist = false;
  bool plist_closed = false;
  std::vector<Frame> stack;
  std::optional<PlistValue> root;
};

// GLib stops parsing once a callback sets the error, which is why each callback returns right
// after.
void fail(GError** error) {
  g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "not a plist");
}

bool is_container(const Frame& frame) {
  return !frame.is_key && (frame.value.kind == PlistValue::Kind::dict ||
                           frame.value.kind == PlistValue::Kind::array);
}

void on_start(GMarkupParseContext*, const gchar* name, const gchar**, const gchar**, gpointer data,
              GError** error) {
  auto& b = *static_cast<Builder*>(data);
  if (!b.in_plist) {
    // Before the plist element, only "plist" may open, and only once.
    if (std::strcmp(name, "plist") != 0 || b.plist_closed) return fail(error);
    b.in_plist = true;
    return;
  }
  // Elements may only nest inside a dict or an array, and only one top-level value may exist.
  if (!b.stack.empty() && !is_container(b.stack.back())) return fail(error);
  if (b.stack.empty() && b.root) return fail(error);
  Frame frame;
  if (std::strcmp(name, "key") == 0) {
    // A key may only appear directly in a dict, and only when no key is still waiting for its
    // value, so two keys in a row fail.
    if (b.stack.empty() || b.stack.back().value.kind != PlistValue::Kind::dict ||
        b.stack.back().has_key) {
      return fail(error);
    }
    frame.is_key = true;
    b.stack.push_back(std::move(frame));
    return;
  }
  if (!b.stack.empty() && b.stack.back().value.kind == PlistValue::Kind::dict &&
      !b.stack.back().has_key) {
    return fail(error);  // a dict value without its key
  }
  for (const ElementKind& element : kElements) {
    if (std::strcmp(name, element.name) == 0) {
      frame.value.kind = element.kind;
      if (element.kind == PlistValue::Kind::boolean) frame.value.text = name;
      b.stack.push_back(std::move(frame));
      return;
    }
  }
  fail(error);
}

void on_end(GMarkupParseContext*, const gchar* name, gpointer data, GError** error) {
  auto& b = *static_cast<Builder*>(data);
  if (b.stack.empty()) {
    // An end tag with an empty stack closes plist, which must already hold a root, so an empty
    // plist fails.
    if (std::strcmp(name, "plist") != 0 || !b.root) return fail(error);
    b.in_plist = false;
    b.plist_closed = true;
    return;
  }
  Frame done = std::move(b.stack.back());
  b.stack.pop_back();
  // A dict that closes with has_key still set had a key whose value never came.
  if (!done.is_key && done.value.kind == PlistValue::Kind::dict && done.has_key) {
    return fail(error);  // a key without its value
  }
  if (b.stack.empty()) {
    b.root = std::move(done.value);
    return;
  }
  Frame& parent = b.stack.back();
  if (done.is_key) {
    parent.pending_key = std::move(done.value.text);
    parent.has_key = true;
  } else if (parent.value.kind == PlistValue::Kind::dict) {
    // The pending key is moved into the member and has_key is cleared, so the next child must
    // start with a new key.
    parent.value.members.emplace_back(std::move(parent.pending_key), std::move(done.value));
    parent.has_key = false;
  } else {
    parent.value.elements.push_back(std::move(done.value));
  }
}

void on_text(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError** error) {
  auto& b = *static_cast<Builder*>(data);
  const std::string_view chunk(text, length);
  // Whitespace-only chunks are the indentation between elements, which is allowed anywhere.
  const bool blank = chunk.find_first_not_of(" \t\r\n") == std::string_view::npos;
  if (b.stack.empty() || is_container(b.stack.back())) {
    if (!blank) fail(error);
    return;
  }
  Frame& frame = b.stack.back();
  // A boolean must be empty apart from whitespace; its text stays the tag name.
  if (frame.value.kind == PlistValue::Kind::boolean && !blank) return fail(error);
  // GLib may deliver one element's text in several chunks, so the chunks are appended.
  if (frame.value.kind != PlistValue::Kind::boolean) frame.value.text.append(chunk);
}

}  // namespace

const PlistValue* PlistValue::find(std::string_view key) const {
  if (kind != Kind::dict) return nullptr;
  // For duplicate keys, the first member wins.
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<std::uint64_t> PlistValue::as_unsigned() const {
  if (kind != Kind::integer) return std::nullopt;
  std::string_view digits(text);
  const std::size_t first = digits.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  // Surrounding whitespace is trimmed and one leading '+' is dropped. from_chars for an unsigned
  // type rejects '-'. " +42 " gives 42; "4x" gives none because end stops before the x; a value
  // past 2^64-1 is out of range and gives none.
  digits = digits.substr(first, digits.find_last_not_of(" \t\r\n") - first + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<PlistValue> parse_xml_plist(std::string_view text) {
  static constexpr GMarkupParser kParser = {on_start, on_end, on_text, nullptr, nullptr};
  Builder builder;
  const std::unique_ptr<GMarkupParseContext, void (*)(GMarkupParseContext*)> context(
      g_markup_parse_context_new(&kParser, G_MARKUP_PREFIX_ERROR_POSITION, &builder, nullptr),
      g_markup_parse_context_free);
  const bool parsed = g_markup_parse_context_parse(context.get(), text.data(),
                                                   static_cast<gssize>(text.size()), nullptr) &&
                      g_markup_parse_context_end_parse(context.get(), nullptr);
  // plist_closed also rejects text that GLib accepts but that holds no plist element at all.
  if (!parsed || !builder.plist_closed) return std::nullopt;
  // A closed plist always has a root, since on_end requires one before it sets plist_closed.
  return std::move(builder.root);
}

}  // namespace bw
