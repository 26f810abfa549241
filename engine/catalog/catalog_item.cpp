#include "catalog/catalog_item.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "crypto/sha256.hpp"
#include "policy/path_lexical.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::string display_name_of(const std::filesystem::path& path) {
  // The last component, or the whole path when it ends without a name ("/", "..").
  const std::string form = component_form(path.native());
  const std::size_t slash = form.rfind('/');
  const std::string_view last = slash == std::string::npos
                                    ? std::string_view(form)
                                    : std::string_view(form).substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return path_text(path);
  return lossy_utf8(last);
}

}  // namespace

std::string_view tier_word(Tier tier) {
  static constexpr std::array<std::string_view, 4> words = {"safe", "rebuildable", "optional",
                                                            "dangerous"};
  return words[static_cast<std::size_t>(tier)];
}

std::string_view logical_kind_word(LogicalKind kind) {
  static constexpr std::array<std::string_view, 4> words = {"fs_tree", "docker_image", "brew_cache",
                                                            "cli_action"};
  return words[static_cast<std::size_t>(kind)];
}

nlohmann::ordered_json catalog_item_json(const CatalogItem& item) {
  nlohmann::ordered_json json;
  json["id"] = item.id;
  json["category_id"] = item.category_id;
  json["tier"] = tier_word(item.tier);
  json["path"] =
      item.path ? nlohmann::ordered_json(path_text(*item.path)) : nlohmann::ordered_json(nullptr);
  json["logical_kind"] = logical_kind_word(item.logical_kind);
  json["bytes"] = item.bytes;
  json["file_count"] = item.file_count;
  json["mtime_ms"] = optional_json(item.mtime_ms);
  json["rebuild_hint"] = optional_json(item.rebuild_hint);
  json["selected_by_default"] = item.selected_by_default;
  json["display_name"] = item.display_name;
  json["action_key"] = optional_json(item.action_key);
  return json;
}

std::string item_id_for(const std::filesystem::path& path) { return sha256_hex(path.native()); }

CatalogItem build_catalog_item(std::string_view category_id, Tier tier,
                               const std::filesystem::path& path, std::uint64_t bytes,
                               std::uint64_t file_count, std::optional<FileTime> newest_mtime,
                               std::optional<std::string> rebuild_hint) {
  CatalogItem item;
  item.id = item_id_for(path);
  item.category_id = category_id;
  item.tier = tier;
  item.path = path;
  item.logical_kind = LogicalKind::fs_tree;
  item.bytes = bytes;
  item.file_count = file_count;
  item.mtime_ms = newest_mtime ? system_time_to_ms(*newest_mtime) : std::nullopt;
  item.rebuild_hint = std::move(rebuild_hint);
  item.selected_by_default = false;
  item.display_name = display_name_of(path);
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
