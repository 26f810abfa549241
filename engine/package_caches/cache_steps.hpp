#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The three ways a cache folder is looked for. A tool's answer and a variable give a folder only
// when it can be the tool's own cache (own_cache_folder), by its real path; a refused one
// gives nothing.

// An environment variable whose value, when set and valid UTF-8, is taken as the path as it
// stands (no "~" expansion, no trimming).
std::optional<std::filesystem::path> variable_step(const char* name);

// The tool's own answer: the program started by bare name on PATH, its trimmed output taken
// as a path. A missing tool, a failure status or a blank answer gives nothing.
std::optional<std::filesystem::path> tool_step(std::string_view program,
                                               const std::vector<std::string>& args);

// The first of these folders under the home folder that exists.
std::optional<std::filesystem::path> home_default_step(
    std::initializer_list<std::string_view> home_relative);

// Every candidate that can be a cache folder of its own (own_cache_folder), by its real path, in
// order, leaving out one equal (component by component) to a path already taken.
std::vector<std::filesystem::path> all_existing(
    const std::vector<std::filesystem::path>& candidates);

// Zero or one path, for rules that answer with a list.
std::vector<std::filesystem::path> as_list(std::optional<std::filesystem::path> path);

}  // namespace bw
