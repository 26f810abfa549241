#include "package_caches/cache_steps.hpp"

#include <algorithm>
#include <cstdlib>

#include "catalog/scan_helpers.hpp"
#include "policy/path_lexical.hpp"
#include "support/home.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

// An answer names a folder only as an absolute path: a relative one would be measured against
// whatever the working folder is ("." is then the home folder itself). The system sees a path
// only up to its first NUL byte, while the protected-path test and the item read the whole
// text: a tool answering "$HOME\0/x" would pass as some other folder and yet name the home
// folder itself. Such answers name nothing.
bool exists_whole(const std::filesystem::path& path) {
  return path.is_absolute() && path.native().find('\0') == std::string::npos && path_exists(path);
}

}  // namespace

std::optional<std::filesystem::path> variable_step(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  std::filesystem::path path(value);
  if (!exists_whole(path)) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> tool_step(std::string_view program,
                                               const std::vector<std::string>& args) {
  const std::optional<std::string> answer = run_tool_capture(program, args);
  if (!answer) return std::nullopt;
  std::filesystem::path path(*answer);
  if (!exists_whole(path)) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> home_default_step(
    std::initializer_list<std::string_view> home_relative) {
  const std::filesystem::path home = home_dir();
  std::vector<std::filesystem::path> candidates;
  candidates.reserve(home_relative.size());
  for (std::string_view rel : home_relative) candidates.push_back(home / rel);
  return first_existing_path(candidates);
}

std::vector<std::filesystem::path> all_existing(
    const std::vector<std::filesystem::path>& candidates) {
  std::vector<std::filesystem::path> found;
  for (const auto& candidate : candidates) {
    if (!exists_whole(candidate)) continue;
    const bool seen = std::any_of(found.begin(), found.end(),
                                  [&](const auto& taken) { return paths_equal(taken, candidate); });
    if (!seen) found.push_back(candidate);
  }
  return found;
}

std::vector<std::filesystem::path> as_list(std::optional<std::filesystem::path> path) {
  if (!path) return {};
  return {std::move(*path)};
}

}  // namespace bw
