#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog_item.hpp"

namespace bw::testing {

// A file-system catalog item of one file with the given size; its id is the path's, and its
// mtime_ms is the byte count (so a test can tell items apart by it).
inline CatalogItem item_at(const std::string& category, const std::filesystem::path& path,
                           std::uint64_t bytes, Tier tier = Tier::safe) {
  CatalogItem item;
  item.id = item_id_for(path);
  item.category_id = category;
  item.tier = tier;
  item.path = path;
  item.bytes = bytes;
  item.file_count = 1;
  item.mtime_ms = bytes;
  return item;
}

// The payloads of the events named `name`, parsed, in the order they were sent.
inline std::vector<nlohmann::json> event_payloads(
    const std::vector<std::pair<std::string, std::string>>& events, std::string_view name) {
  std::vector<nlohmann::json> out;
  for (const auto& [event, payload] : events) {
    if (event == name) out.push_back(nlohmann::json::parse(payload));
  }
  return out;
}

}  // namespace bw::testing
