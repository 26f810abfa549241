#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_item.hpp"

namespace bw {

// One cleanup category. Everything but is_available, was_partial and scan is constant;
// scan blocks and may take many seconds. Each object is used by one thread at a time.
class CleanupCategory {
 public:
  virtual ~CleanupCategory() = default;

  virtual std::string_view id() const = 0;
  virtual std::string_view display_name() const = 0;
  virtual Tier tier() const = 0;
  virtual bool is_available() const = 0;
  virtual bool measure_only() const = 0;
  virtual bool selected_by_default() const = 0;
  virtual std::optional<std::string> rebuild_hint() const = 0;
  virtual std::uint64_t time_budget_secs() const = 0;
  // Asked after scan: true when the category's own time limit cut the scan short.
  virtual bool was_partial() const = 0;
  // The items the category finds, less any whose real path (every link resolved) is
  // protected: a folder reached through a link must not be offered as the folder it leads to.
  std::vector<CatalogItem> scan();

 protected:
  virtual std::vector<CatalogItem> find_items() = 0;
  // True when an item found at `path` must not be offered: it is protected as written or on
  // its real path.
  virtual bool withheld(const std::filesystem::path& path) const;
};

using CategoryPtr = std::unique_ptr<CleanupCategory>;

}  // namespace bw
