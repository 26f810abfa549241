#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/table_category.hpp"

namespace bw {

// The bundle identifier from an application's Contents/Info.plist, read with the system's
// property-list tool (the absolute path first, then the bare name on PATH). Nothing when the
// file is missing, the tool cannot run or fails, or it prints only white space.
std::optional<std::string> bundle_id_of(const std::filesystem::path& app_path);

// The system's own applications: a name holding one of their names (a plain substring test,
// so "Photoshop" counts), else a bundle identifier in the "com.apple." family.
bool is_apple_app(std::string_view name, const std::filesystem::path& app_path);

// What one support location may spend in du: what is left of 55 seconds, at most 2 seconds.
std::chrono::nanoseconds app_leftovers_du_limit(std::chrono::nanoseconds elapsed);

struct AppLeftoversOptions {
  // The machine-wide applications folder; the user's own is always HOME/Applications.
  std::filesystem::path system_applications = "/Applications";
  // The monotonic clock that the scan's time limit is measured on.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// One item per installed application that keeps support files in the user's Library; the
// item's action key lists exactly the files and folders a clean may move.
class AppLeftoversCategory final : public TableCategory {
 public:
  AppLeftoversCategory(const CategoryRow& row, AppLeftoversOptions options);

  bool is_available() const override;
  bool was_partial() const override { return partial_; }
  std::vector<CatalogItem> find_items() override;

 private:
  AppLeftoversOptions options_;
  bool partial_ = false;  // the last scan stopped at its own time limit
};

CategoryPtr make_app_leftovers_category(const CategoryRow& row);
CategoryPtr make_app_leftovers_category(const CategoryRow& row, AppLeftoversOptions options);

}  // namespace bw
