/*
 * Resolves the single cache folder of npm, pnpm, pip, uv and Homebrew, and builds the categories
 * that measure it. Each resolver tries its steps in a fixed order and returns the first that
 * yields a folder. is_available and find_items each run the resolver afresh, so a folder seen by
 * one call may be missing in the next. UvCacheCategory prefers uv's own byte count to a du walk.
 */
#include <memory>

#include "catalog/scan_helpers.hpp"
#include "package_caches/asked_tools.hpp"
#include "package_caches/cache_steps.hpp"
#include "package_caches/own_cache_categories.hpp"
#include "package_caches/package_caches.hpp"
#include "package_caches/tool_answers.hpp"
#include "policy/protected_paths.hpp"
#include "sizing/path_size.hpp"
#include "support/decimal.hpp"

namespace bw {

using std::filesystem::path;

std::optional<path> npm_cache_dir() { return home_default_step({".npm/_cacache"}); }

std::optional<path> pnpm_store_dir() {
  // The variable wins over the tool's answer. A variable naming a refused folder does not stop the
  // search; it falls through to the tool.
  if (auto folder = variable_step("PNPM_STORE_PATH")) return folder;
  if (auto folder = tool_step("pnpm", {"store", "path"})) return folder;
  return home_default_step({"Library/pnpm/store/v10", "Library/pnpm/store/v3", "Library/pnpm/store",
                            ".local/share/pnpm/store", ".pnpm-store"});
}

std::optional<path> pip_cache_dir() {
  // pip3 is asked before pip, and the home defaults count only when neither tool yields an
  // acceptable folder.
  if (auto folder = tool_step("pip3", {"cache", "dir"})) return folder;
  if (auto folder = tool_step("pip", {"cache", "dir"})) return folder;
  return home_default_step({"Library/Caches/pip", ".cache/pip"});
}

std::optional<path> uv_cache_dir() {
  if (auto folder = variable_step("UV_CACHE_DIR")) return folder;
  if (auto folder = tool_step("uv", {"cache", "dir"})) return folder;
  return home_default_step({".cache/uv", "Library/Caches/uv"});
}

std::optional<path> brew_cache_dir_with_system_folder(const path& system_folder) {
  if (auto folder = variable_step("HOMEBREW_CACHE")) return folder;
  if (auto folder = tool_step("brew", {"--cache"})) return folder;
  if (auto folder = home_default_step({"Library/Caches/Homebrew"})) return folder;
  // The system-wide folder is the last step, and it goes through first_existing_path rather than
  // own_cache_folder like the variable and tool steps.
  return first_existing_path({system_folder});
}

std::optional<path> brew_cache_dir() {
  return brew_cache_dir_with_system_folder("/Library/Caches/Homebrew");
}

FolderCacheCategory::FolderCacheCategory(const CategoryRow& row, Resolver resolver,
                                         std::uint64_t du_limit_secs)
    : TableCategory(row), resolver_(resolver), du_limit_secs_(du_limit_secs) {}

// Availability runs the whole resolver, so it may ask tools and read the environment just as
// find_items does.
bool FolderCacheCategory::is_available() const { return resolver_().has_value(); }

std::vector<CatalogItem> FolderCacheCategory::find_items() {
  const std::optional<path> folder = resolver_();
  if (!folder) return {};
  return scan_single_path(id(), *folder, true, rebuild_hint(), du_limit_secs_);
}

UvCacheCategory::UvCacheCategory(const CategoryRow& row, std::uint64_t du_limit_secs)
    : TableCategory(row), du_limit_secs_(du_limit_secs) {}

bool UvCacheCategory::is_available() const { return uv_cache_dir().has_value(); }

std::vector<CatalogItem> UvCacheCategory::find_items() {
  const std::optional<path> folder = uv_cache_dir();
  // A protected folder gives no item at all: neither uv's count nor a du walk.
  if (!folder || is_protected(*folder)) return {};

  const std::optional<std::string> answer = tool_answer("uv", {"cache", "size"});
  // When uv gives no answer, or parse_unsigned_decimal rejects it, bytes stays empty and the du
  // walk below runs instead.
  std::optional<std::uint64_t> bytes = answer ? parse_unsigned_decimal(*answer) : std::nullopt;
  // More than the cache folder's volume holds is no answer.
  if (bytes && !plausible_tool_size(*bytes, *folder)) bytes.reset();
  if (!bytes) return scan_single_path(id(), *folder, true, rebuild_hint(), du_limit_secs_);

  // uv does not say how many files; the cache counts as one, dated by the folder itself.
  std::vector<CatalogItem> items;
  items.push_back(
      item_for_path(id(), *folder, *bytes, 1, modified_time(*folder), true, rebuild_hint()));
  return items;
}

CategoryPtr make_pkg_uv_category(const CategoryRow& row) {
  return std::make_unique<UvCacheCategory>(row);
}

}  // namespace bw
