/*
 * Builds catalog items and writes them out. visit_item_members holds the single member list:
 * JsonMember fills an ordered JSON value, and TextMember appends the same members straight to
 * text, so both forms keep one key order. Each builder derives the id from the SHA-256 of the
 * path's bytes and the display name from its last component. For application support items, the
 * action key is a prefix followed by line-separated paths; listed_paths splits these back, and
 * record_places records an object place for each one next to the item's own.
 */
#include "catalog/catalog_item.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "crypto/sha256.hpp"
#include "policy/path_lexical.hpp"
#include "support/json_text.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// The item's members in their JSON order, each handed to `member(key, value)` with the value as
// text, a count, a flag, an optional of one of these, or the item's path (null when absent).
// The one list of the item's JSON form, for both writers below.
template <typename Member>
void visit_item_members(const CatalogItem& item, Member&& member) {
  member("id", std::string_view(item.id));
  member("category_id", std::string_view(item.category_id));
  member("tier", tier_word(item.tier));
  // The path goes by pointer so that both visitors can write null for an absent path through the
  // same overload.
  member("path", item.path ? &*item.path : nullptr);
  member("logical_kind", logical_kind_word(item.logical_kind));
  member("bytes", item.bytes);
  member("file_count", item.file_count);
  member("mtime_ms", item.mtime_ms);
  // An optional string goes through the visitors' template overload, which writes null when it is
  // absent.
  member("rebuild_hint", item.rebuild_hint);
  member("selected_by_default", item.selected_by_default);
  member("display_name", std::string_view(item.display_name));
  member("action_key", item.action_key);
}

// Assigns each member into the referenced value; the ordered JSON type keeps insertion order, so
// keys appear in the order they are visited.
struct JsonMember {
  Json& json;

  void operator()(const char* key, std::string_view text) const { json[key] = text; }
  void operator()(const char* key, std::uint64_t count) const { json[key] = count; }
  void operator()(const char* key, bool flag) const { json[key] = flag; }
  void operator()(const char* key, const std::filesystem::path* path) const {
    json[key] = path ? Json(path_text(*path)) : Json(nullptr);
  }
  template <typename T>
  void operator()(const char* key, const std::optional<T>& value) const {
    // An optional count such as mtime_ms, or an optional string, becomes a JSON number or string,
    // or null.
    json[key] = value ? Json(*value) : Json(nullptr);
  }
};

// Appends the members as the JSON library writes them compactly, with invalid UTF-8 replaced.
struct TextMember {
  std::string& out;
  // Decides whether a key opens the object with '{' or follows an earlier member with ',';
  // append_catalog_item_json adds the closing brace.
  bool first = true;

  void text(std::string_view value) const { append_json_text(out, value); }
  void key(const char* name) {
    out += first ? '{' : ',';
    first = false;
    text(name);
    out += ':';
  }

  void operator()(const char* name, std::string_view value) {
    key(name);
    text(value);
  }
  void operator()(const char* name, std::uint64_t count) {
    key(name);
    // Twenty characters hold the largest uint64, 18446744073709551615, so to_chars always has
    // room.
    std::array<char, 20> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr;
    out.append(digits.data(), end);
  }
  void operator()(const char* name, bool flag) {
    key(name);
    out += flag ? "true" : "false";
  }
  void operator()(const char* name, const std::filesystem::path* path) {
    key(name);
    if (!path) {
      out += "null";
    } else {
      text(path_text(*path));
    }
  }
  template <typename T>
  void operator()(const char* name, const std::optional<T>& value) {
    if (value) {
      (*this)(name, *value);
    } else {
      key(name);
      out += "null";
    }
  }
};

std::string display_name_of(const std::filesystem::path& path) {
  // The last component, or the whole path when it ends without a name ("/", "..").
  const std::string form = component_form(path.native());
  const std::size_t slash = form.rfind('/');
  const std::string_view last = slash == std::string::npos
                                    ? std::string_view(form)
                                    : std::string_view(form).substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return path_text(path);
  // Bytes that are not UTF-8 are shown replaced; the id still uses the real bytes.
  return lossy_utf8(last);
}

}  // namespace

std::string_view tier_word(Tier tier) {
  static constexpr std::array<std::string_view, 4> words = {"safe", "rebuildable", "optional",
                                                            "dangerous"};
  // Indexes by the enumerator's value, so the array must follow the order of Tier's declaration.
  return words[static_cast<std::size_t>(tier)];
}

std::string_view logical_kind_word(LogicalKind kind) {
  static constexpr std::array<std::string_view, 4> words = {"fs_tree", "docker_image", "brew_cache",
                                                            "cli_action"};
  // Indexed the same way, so the words must follow LogicalKind's declaration order.
  return words[static_cast<std::size_t>(kind)];
}

std::vector<std::filesystem::path> listed_paths(const CatalogItem& item) {
  std::vector<std::filesystem::path> paths;
  // Only fs_tree items whose action key starts with the leftovers prefix carry a list; every other
  // item gets an empty vector.
  if (item.logical_kind != LogicalKind::fs_tree || !item.action_key ||
      !item.action_key->starts_with(kAppLeftoversPrefix)) {
    return paths;
  }
  const std::string_view list =
      std::string_view(*item.action_key).substr(kAppLeftoversPrefix.size());
  // The loop runs while start <= size: "a\nb" gives a and b, "a\n" gives a and one empty path, and
  // an empty list gives one empty path.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    paths.emplace_back(std::string(list.substr(start, end - start)));
    start = end + 1;
  }
  return paths;
}

void record_places(CatalogItem& item) {
  // An item without a path, or whose lookup fails, records no place.
  item.place = item.path ? object_place_of(*item.path) : std::nullopt;
  item.listed_places.clear();
  for (const std::filesystem::path& path : listed_paths(item)) {
    // One entry per listed path in the same order, so listed_places[i] belongs to
    // listed_paths(item)[i], with none where the lookup failed.
    item.listed_places.push_back(object_place_of(path));
  }
}

nlohmann::ordered_json catalog_item_json(const CatalogItem& item) {
  Json json;
  visit_item_members(item, JsonMember{json});
  return json;
}

void append_catalog_item_json(std::string& out, const CatalogItem& item) {
  TextMember member{out};
  visit_item_members(item, member);
  // Closes the object that the first key opened.
  out += '}';
}

std::string item_id_for(const std::filesystem::path& path) { return sha256_hex(path.native()); }

CatalogItem build_catalog_item(std::string_view category_id, Tier tier, std::filesystem::path path,
                               std::uint64_t bytes, std::uint64_t file_count,
                               std::optional<FileTime> newest_mtime,
                               std::optional<std::string> rebuild_hint) {
  CatalogItem item;
  // The id and display name are taken from the path before it is moved into the item.
  item.id = item_id_for(path);
  item.display_name = display_name_of(path);
  item.category_id = category_id;
  item.tier = tier;
  item.path = std::move(path);
  item.logical_kind = LogicalKind::fs_tree;
  item.bytes = bytes;
  item.file_count = file_count;
  // system_time_to_ms returns an optional, so a time it cannot convert also leaves mtime_ms empty.
  item.mtime_ms = newest_mtime ? system_time_to_ms(*newest_mtime) : std::nullopt;
  item.rebuild_hint = std::move(rebuild_hint);
  item.selected_by_default = false;
  return item;
}

// The path, id and display name change together, so the id stays the digest of the path now held;
// the recorded places are left as they were.
void rename_item_path(CatalogItem& item, const std::filesystem::path& place) {
  item.id = item_id_for(place);
  item.display_name = display_name_of(place);
  item.path = place;
}

CatalogItem measured_item(std::string_view category_id, Tier tier, std::filesystem::path path,
                          const PathSize& size, std::optional<std::string> rebuild_hint) {
  CatalogItem item =
      build_catalog_item(category_id, tier, std::move(path), size.bytes, size.file_count,
                         size.newest_mtime, std::move(rebuild_hint));
  // build_catalog_item takes no linked figure, so it is copied here.
  item.linked_bytes = size.linked_bytes;
  return item;
}

CatalogItem item_for_path(std::string_view category_id, const std::filesystem::path& path,
                          std::uint64_t bytes, std::uint64_t file_count,
                          std::optional<FileTime> newest_mtime, bool selected_by_default,
                          std::optional<std::string> rebuild_hint) {
  CatalogItem item = build_catalog_item(category_id, Tier::safe, path, bytes, file_count,
                                        newest_mtime, std::move(rebuild_hint));
  item.selected_by_default = selected_by_default;
  return item;
}

CatalogItem action_item(std::string_view category_id, Tier tier, std::string id,
                        std::string display_name, LogicalKind kind, std::uint64_t bytes,
                        std::optional<std::string> rebuild_hint,
                        std::optional<std::string> action_key) {
  // An action item has no path or time, so its JSON form carries null for path and mtime_ms and
  // zero files.
  CatalogItem item;
  item.id = std::move(id);
  item.display_name = std::move(display_name);
  item.category_id = category_id;
  item.tier = tier;
  item.logical_kind = kind;
  item.bytes = bytes;
  item.rebuild_hint = std::move(rebuild_hint);
  item.action_key = std::move(action_key);
  return item;
}

}  // namespace bw
