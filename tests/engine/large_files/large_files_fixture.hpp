#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "large_files/large_file_search.hpp"
#include "large_files/large_files_category.hpp"
#include "policy/protected_paths.hpp"
#include "registry/category_table.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw::testing {

inline constexpr std::uint64_t kMB = 1'000'000;
inline constexpr std::uint64_t kMiB = 1024 * 1024;
inline constexpr std::int64_t kDay = 86'400;

// A monotonic clock that reads as the start for its first `still` readings and `after` past
// the start from then on. The search reads it once when it starts, once before every root and
// home child, once before every walked entry and once at the end.
inline std::function<std::chrono::steady_clock::time_point()> stepping_clock(
    std::size_t still, std::chrono::nanoseconds after) {
  auto readings = std::make_shared<std::size_t>(0);
  return [=] {
    ++*readings;
    return std::chrono::steady_clock::time_point{} +
           (*readings > still ? after : std::chrono::nanoseconds{0});
  };
}

// A temporary home with its own protected-path policy, a fixed wall clock and a monotonic
// clock that never moves, so no result depends on the machine's speed.
class LargeFilesHome : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = 1'800'000'000;

  LargeFileEnvironment env() const {
    LargeFileEnvironment e;
    e.monotonic_now = stepping_clock(std::numeric_limits<std::size_t>::max(), {});
    e.wall_now = [] { return FileTime{kNow, 0}; };
    e.policy = &policy_;
    return e;
  }

  // A sparse file of `bytes` (allocated size = its length) modified `age_seconds` ago.
  void file(const std::filesystem::path& rel, std::uint64_t bytes, std::int64_t age_seconds = kDay,
            long nanoseconds = 0) const {
    write_sparse_file(home_ / rel, bytes);
    set_mtime(home_ / rel, kNow - age_seconds, nanoseconds);
  }

  std::vector<CatalogItem> scan(const LargeFileEnvironment& e, bool* partial = nullptr) const {
    LargeFilesCategory category(category_row("large_files"), e);
    std::vector<CatalogItem> items = category.scan();
    if (partial != nullptr) *partial = category.was_partial();
    return items;
  }

  // The listed paths relative to the home folder, in item order.
  std::vector<std::string> listed(const std::vector<CatalogItem>& items) const {
    std::vector<std::string> out;
    for (const CatalogItem& item : items) {
      out.push_back(item.path->lexically_relative(home_.path()).string());
    }
    return out;
  }

  TempHome home_;
  ProtectedPolicy policy_{home_.path().string()};
};

}  // namespace bw::testing
