#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>

#include "policy/protected_paths.hpp"

namespace bw {

// What a permanent removal of a folder leaves on the disk, beyond what du counts of it.
struct RemovalSurvey {
  // The protected places inside, each with what it holds, and the folders that lead to them
  // with the folder itself, each its own blocks: what the removal keeps, counted as du counts.
  std::uint64_t kept_bytes = 0;
  // Files that also have a name outside the folder, or in a place it keeps: they stay.
  std::uint64_t linked_bytes = 0;
  bool incomplete = false;  // something could not be read: both figures are lower bounds
  bool timed_out = false;   // the limit, or a stop, ended the survey early
};

// Surveys the folder whose real path is `root` (judged by `policy`) in one parallel walk that
// visits hidden entries too, as du does, and never leaves the folder's file system. Stops at
// `limit` or when `stop` is asked.
RemovalSurvey survey_removal(const std::filesystem::path& root, std::chrono::nanoseconds limit,
                             const ProtectedPolicy& policy, std::stop_token stop);

}  // namespace bw
