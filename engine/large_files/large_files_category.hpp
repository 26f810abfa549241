#pragma once

#include <vector>

#include "catalog/table_category.hpp"
#include "large_files/large_file_search.hpp"

namespace bw {

// Individual files in the home folder that are large, or old and of some size; at most 200,
// largest first.
class LargeFilesCategory final : public TableCategory {
 public:
  explicit LargeFilesCategory(const CategoryRow& row, LargeFileEnvironment env = {});

  bool is_available() const override;
  bool was_partial() const override { return partial_; }
  std::vector<CatalogItem> find_items() override { return scan_large_files(); }

  std::vector<CatalogItem> scan_large_files();

 protected:
  // Files inside the media folders may be offered; the search's own policy decides.
  bool withheld(const std::filesystem::path& path) const override;

 private:
  LargeFileEnvironment env_;
  bool partial_ = false;
};

CategoryPtr make_large_files_category(const CategoryRow& row);

}  // namespace bw
