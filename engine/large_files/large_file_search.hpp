#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "policy/protected_paths.hpp"
#include "sizing/path_size.hpp"
#include "walk/dir_walker.hpp"

namespace bw {

// One file the search found.
struct LargeFileCandidate {
  std::filesystem::path path;
  std::uint64_t bytes = 0;        // allocated size
  std::optional<FileTime> mtime;  // absent when it cannot be represented
  bool named_elsewhere = false;   // the file has other names: removing this one frees nothing

  bool operator==(const LargeFileCandidate&) const = default;
};

// An old file smaller than this is listed only when it reaches the large-file minimum.
inline constexpr std::uint64_t kOldFileMinBytes = 10 * 1024 * 1024;

struct LargeFileLimits {
  // Measured from the start of the search; exceeded once more than this has passed.
  std::chrono::nanoseconds search_time = std::chrono::seconds(28);
  // No new root or home child is started once this many candidates exist; also how many
  // items are kept.
  std::size_t enough_candidates = 200;
  // A walk stops taking entries once this many candidates exist.
  std::size_t collection_cap = 400;
};

// What a search depends on besides the disk and the settings. The defaults are the
// production ones; tests replace the clocks, the limits or the protected-path policy.
struct LargeFileEnvironment {
  std::function<std::chrono::steady_clock::time_point()> monotonic_now;  // steady clock if empty
  std::function<FileTime()> wall_now;                                    // system clock if empty
  const ProtectedPolicy* policy = nullptr;  // the process-wide policy if null
  LargeFileLimits limits;
};

// The state one search shares between its walks.
class LargeFileSearch {
 public:
  LargeFileSearch(const std::filesystem::path& home, std::uint64_t min_bytes, FileTime cutoff,
                  const LargeFileEnvironment& env);

  const std::string& home_normal() const { return home_normal_; }
  std::uint64_t min_bytes() const { return min_bytes_; }
  FileTime cutoff() const { return cutoff_; }
  const LargeFileLimits& limits() const { return env_.limits; }
  const ProtectedPolicy& policy() const { return *policy_; }
  // The home folder's file system, which the search does not leave; none when the home folder
  // cannot be looked at.
  std::optional<dev_t> home_device() const { return home_device_; }

  // Reads the monotonic clock: true once more than the search time has passed since the start.
  bool time_exceeded() const;

 private:
  std::string home_normal_;
  std::uint64_t min_bytes_;
  FileTime cutoff_;
  const LargeFileEnvironment& env_;
  const ProtectedPolicy* policy_;
  std::optional<dev_t> home_device_;
  std::chrono::steady_clock::time_point start_;
};

// True when a file of this metadata is listed: at least `min_bytes` allocated, or old (modified
// at or before the cutoff) and at least kOldFileMinBytes allocated.
bool large_file_qualifies(const EntryStat& metadata, std::uint64_t min_bytes, FileTime cutoff);

// Adds the file to the candidates when it qualifies.
void consider_large_file(const std::filesystem::path& path, const EntryStat& metadata,
                         std::uint64_t min_bytes, FileTime cutoff,
                         std::vector<LargeFileCandidate>& candidates);

// The listing filter of the search's walks: drops "node_modules", ".git", names ending in
// ".app" and the skip names (files and folders alike), and, in phase 2, "Library" directly
// inside the walk's root.
bool large_files_dir_filter(const WalkItem& entry, bool phase2);

// Orders the home folder's children for phase 2: the priority names first, then the others,
// each group by the name's bytes. A name that is not UTF-8 counts as empty.
std::pair<bool, std::string> home_child_sort_key(const std::filesystem::path& path);

// Adds the qualifying files of one tree. Stops at the search time or the collection cap.
// Candidates of one walk are added in path order, so ties do not depend on the walker's
// scheduling.
void walk_large_files(const std::filesystem::path& root, const LargeFileSearch& search,
                      std::vector<LargeFileCandidate>& candidates, bool phase2);

struct LargeFileFindings {
  std::vector<LargeFileCandidate> candidates;  // in the order found
  bool partial = false;  // the search time ran out before enough candidates were found
};

// Both phases of the search under `home`.
LargeFileFindings find_large_files(const std::filesystem::path& home, std::uint64_t min_bytes,
                                   std::uint64_t age_days, const LargeFileEnvironment& env);

}  // namespace bw
