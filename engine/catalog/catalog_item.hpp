#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "catalog/object_place.hpp"
#include "sizing/path_size.hpp"

namespace bw {

// The risk tier of a category or an item; categories use safe to optional only.
enum class Tier { safe, rebuildable, optional, dangerous };

// How an item is cleaned.
enum class LogicalKind { fs_tree, docker_image, brew_cache, cli_action };

std::string_view tier_word(Tier tier);
std::string_view logical_kind_word(LogicalKind kind);

// One cleanable item, as it travels from a scan through the commands to the page.
struct CatalogItem {
  std::string id;
  std::string category_id;
  Tier tier = Tier::safe;
  std::optional<std::filesystem::path> path;
  LogicalKind logical_kind = LogicalKind::fs_tree;
  std::uint64_t bytes = 0;
  std::uint64_t file_count = 0;
  std::optional<std::uint64_t> mtime_ms;
  std::optional<std::string> rebuild_hint;
  bool selected_by_default = false;
  std::string display_name;
  std::optional<std::string> action_key;
  // Where the scan found `path`, and each path an application's support files list (none for
  // a path that was not there). Kept for the clean only; not part of the JSON form.
  std::optional<ObjectPlace> place;
  std::vector<std::optional<ObjectPlace>> listed_places;
  // Bytes of its files that also have names elsewhere, which a clean of it does not free: left
  // out of `bytes` and told in the review. Not part of the JSON form either.
  std::uint64_t linked_bytes = 0;

  bool operator==(const CatalogItem&) const = default;
};

// The item's JSON object, keys in field order, null for absent values. File names need not be
// UTF-8 here, so the path is written as its lossy text; the catalog keeps the real path, and
// every request names items by id, the digest of the real bytes.
nlohmann::ordered_json catalog_item_json(const CatalogItem& item);

// The same object as compact JSON text, with invalid UTF-8 replaced, appended to `out`
// without building the JSON value: a page of thousands of items is written this way.
void append_catalog_item_json(std::string& out, const CatalogItem& item);

// Lower-case hex SHA-256 of the path's bytes; the same path gives the same id in every category,
// and two names that differ only in bytes that are not UTF-8 get different ids.
std::string item_id_for(const std::filesystem::path& path);

CatalogItem build_catalog_item(std::string_view category_id, Tier tier, std::filesystem::path path,
                               std::uint64_t bytes, std::uint64_t file_count,
                               std::optional<FileTime> newest_mtime,
                               std::optional<std::string> rebuild_hint);

// An item of the figures `size` measured, the bytes named elsewhere included.
CatalogItem measured_item(std::string_view category_id, Tier tier, std::filesystem::path path,
                          const PathSize& size, std::optional<std::string> rebuild_hint);

// Like build_catalog_item with tier safe; callers that need another tier set it afterwards.
CatalogItem item_for_path(std::string_view category_id, const std::filesystem::path& path,
                          std::uint64_t bytes, std::uint64_t file_count,
                          std::optional<FileTime> newest_mtime, bool selected_by_default,
                          std::optional<std::string> rebuild_hint);

// The item named by `place` (its real path) in place of its path, with the id and display name
// that path gives.
void rename_item_path(CatalogItem& item, const std::filesystem::path& place);

// The category whose items are files inside the media folders, opened by its search.
inline constexpr std::string_view kLargeFilesCategoryId = "large_files";

// Records where `path` and the listed paths of an application's support files are now.
void record_places(CatalogItem& item);

// The paths an application's support-files item lists, in order; empty for any other item.
std::vector<std::filesystem::path> listed_paths(const CatalogItem& item);

// An item that stands for a command rather than a path.
CatalogItem action_item(std::string_view category_id, Tier tier, std::string id,
                        std::string display_name, LogicalKind kind, std::uint64_t bytes,
                        std::optional<std::string> rebuild_hint,
                        std::optional<std::string> action_key);

}  // namespace bw
