#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/table_category.hpp"

namespace bw {

// Package caches with a category of their own measure their one folder under this du limit.
inline constexpr std::uint64_t kOwnCacheDuLimitSecs = 45;
// The walk limit of the CocoaPods cache and of each Gradle folder.
inline constexpr std::chrono::seconds kToolCacheWalkLimit{20};

// A cache of exactly one folder, found by its resolver and measured with du. The limit is a
// parameter so that a du that outlives it can be shown without waiting the full time.
class FolderCacheCategory : public TableCategory {
 public:
  using Resolver = std::optional<std::filesystem::path> (*)();

  FolderCacheCategory(const CategoryRow& row, Resolver resolver,
                      std::uint64_t du_limit_secs = kOwnCacheDuLimitSecs);

  bool is_available() const override;
  std::vector<CatalogItem> find_items() override;

 private:
  Resolver resolver_;
  std::uint64_t du_limit_secs_;
};

// The factory of a folder cache category, for the category table.
template <FolderCacheCategory::Resolver Resolve>
CategoryPtr make_folder_cache_category(const CategoryRow& row) {
  return std::make_unique<FolderCacheCategory>(row, Resolve);
}

// uv's cache: uv's own byte count when it gives a plain number, so a large cache is not
// walked; du otherwise.
class UvCacheCategory : public TableCategory {
 public:
  explicit UvCacheCategory(const CategoryRow& row,
                           std::uint64_t du_limit_secs = kOwnCacheDuLimitSecs);

  bool is_available() const override;
  std::vector<CatalogItem> find_items() override;

 private:
  std::uint64_t du_limit_secs_;
};

}  // namespace bw
