/*
 * Implements the lookup steps that the package-cache resolvers chain together: an environment
 * variable, a tool's answer and default folders under home, plus two list helpers. The variable
 * step, the tool step and all_existing pass each path through own_cache_folder, so a refused
 * folder yields nothing and the resolver moves on. home_default_step goes through
 * first_existing_path instead.
 */
#include "package_caches/cache_steps.hpp"

#include <algorithm>
#include <cstdlib>

#include "catalog/scan_helpers.hpp"
#include "package_caches/asked_tools.hpp"
#include "package_caches/tool_answers.hpp"
#include "policy/path_lexical.hpp"
#include "support/home.hpp"
#include "support/utf8_text.hpp"

namespace bw {

std::optional<std::filesystem::path> variable_step(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable, or one whose bytes are not valid UTF-8, ends this step, so the caller falls
  // through to its next step.
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return own_cache_folder(std::filesystem::path(value));
}

std::optional<std::filesystem::path> tool_step(std::string_view program,
                                               const std::vector<std::string>& args) {
  const std::optional<std::string> answer = tool_answer(program, args);
  if (!answer) return std::nullopt;
  return own_cache_folder(std::filesystem::path(*answer));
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
    std::optional<std::filesystem::path> folder = own_cache_folder(candidate);
    if (!folder) continue;
    // Duplicates are tested on the folder own_cache_folder returns, so two candidates that lead to
    // the same real path give one entry.
    const bool seen = std::any_of(found.begin(), found.end(),
                                  [&](const auto& taken) { return paths_equal(taken, *folder); });
    if (!seen) found.push_back(std::move(*folder));
  }
  return found;
}

std::vector<std::filesystem::path> as_list(std::optional<std::filesystem::path> path) {
  if (!path) return {};
  return {std::move(*path)};
}

}  // namespace bw
