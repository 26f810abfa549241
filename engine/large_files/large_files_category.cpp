/*
 * Turns the large-file search into catalog items. scan_large_files runs find_large_files with the
 * current settings and sorts the findings by size. It keeps at most the candidate limit and builds
 * a measured item for each one, recording for was_partial whether the search ran out of time.
 * withheld asks the same protected-path policy the search was given, or the process policy.
 */
#include "large_files/large_files_category.hpp"

#include <algorithm>
#include <utility>

#include "catalog/scan_helpers.hpp"
#include "settings/global_settings.hpp"
#include "sizing/path_size.hpp"
#include "support/home.hpp"

namespace bw {

LargeFilesCategory::LargeFilesCategory(const CategoryRow& row, LargeFileEnvironment env)
    : TableCategory(row), env_(std::move(env)) {}

bool LargeFilesCategory::is_available() const { return is_folder(home_dir()); }

std::vector<CatalogItem> LargeFilesCategory::scan_large_files() {
  partial_ = false;
  const std::filesystem::path home = home_dir();
  const Settings settings = settings_snapshot();

  LargeFileFindings found =
      find_large_files(home, settings.large_file_min_bytes, settings.large_file_age_days, env_);
  partial_ = found.partial;

  std::vector<LargeFileCandidate>& candidates = found.candidates;
  // The stable sort keeps the search's own order among files of equal size, so ties come out the
  // same way on each run.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const LargeFileCandidate& a, const LargeFileCandidate& b) { return a.bytes > b.bytes; });
  // The search may collect up to the collection cap; only the largest enough_candidates, 200 by
  // default, are kept.
  if (candidates.size() > env_.limits.enough_candidates) {
    candidates.resize(env_.limits.enough_candidates);
  }

  std::vector<CatalogItem> items;
  items.reserve(candidates.size());
  for (const LargeFileCandidate& c : candidates) {
    PathSize size{.newest_mtime = c.mtime, .bytes = c.bytes, .file_count = 1};
    // Removing one name of a file that has other names frees nothing, so its bytes are handed to
    // leave_out_linked.
    if (c.named_elsewhere) leave_out_linked(size, c.bytes);
    items.push_back(measured_item(id(), tier(), c.path, size, rebuild_hint()));
  }
  return items;
}

bool LargeFilesCategory::withheld(const std::filesystem::path& path) const {
  const ProtectedPolicy& policy = env_.policy != nullptr ? *env_.policy : process_policy();
  return policy.is_protected_media_resolved(path.native());
}

CategoryPtr make_large_files_category(const CategoryRow& row) {
  return std::make_unique<LargeFilesCategory>(row);
}

}  // namespace bw
