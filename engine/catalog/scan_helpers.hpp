#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "walk/folder_reader.hpp"

namespace bw {

// Measures one path with du under `du_limit_secs`, less the protected places a clean keeps
// inside it, into zero or one item (tier safe) named by its real path. Missing, protected, empty
// or timed-out paths give no item, nor does one the trust check refuses (which is noted).
std::vector<CatalogItem> scan_single_path(std::string_view category_id,
                                          const std::filesystem::path& path,
                                          bool selected_by_default,
                                          std::optional<std::string> rebuild_hint,
                                          std::uint64_t du_limit_secs);

// The full path of an executable found as a shell finds it: a name with a "/" is taken as it
// is (relative to the working folder), a bare name is searched on PATH, where a leading "~"
// of an entry stands for HOME.
std::optional<std::filesystem::path> find_tool(std::string_view name);

// How long a tool is given to answer: a category's whole time budget. Inside a scan the tool
// ends with the category's budget (see ToolDeadlineScope), whichever comes first.
inline constexpr std::chrono::seconds kToolAnswerLimit{60};

// Runs the program find_tool() finds for `program`, by that path, with empty input, in a process
// group of its own, and waits for it at most kToolAnswerLimit. Its standard output, trimmed;
// nothing when it fails, exits non-zero, prints only white space or runs out of time.
// `stop_requested`, asked every 20 ms, stops it early (no answer).
std::optional<std::string> run_tool_capture(std::string_view program,
                                            const std::vector<std::string>& args,
                                            const std::function<bool()>& stop_requested = {});

// A path exists when its metadata can be read following links.
bool path_exists(const std::filesystem::path& path);
// A folder by its metadata read following links.
bool is_folder(const std::filesystem::path& path);
// A path the scans may measure: it exists (links followed) and is not protected.
bool measurable(const std::filesystem::path& path);
// The modification time, links followed; nothing when it cannot be read or represented.
std::optional<FileTime> modified_time(const std::filesystem::path& path);
// The entries of a folder in listing order, as far as it can be read; nothing when it cannot be
// opened. A folder named by a link gives nothing unless the link is followed.
std::optional<std::vector<std::filesystem::path>> list_folder(
    const std::filesystem::path& dir, LinkedFolder link = LinkedFolder::refused);
std::optional<std::filesystem::path> first_existing_path(
    const std::vector<std::filesystem::path>& candidates);
std::vector<std::filesystem::path> existing_path_list(
    const std::optional<std::filesystem::path>& path);
// Those of the two that exist, in order, the second left out when it equals the first.
std::vector<std::filesystem::path> existing_distinct_paths(
    const std::optional<std::filesystem::path>& first,
    const std::optional<std::filesystem::path>& second);

}  // namespace bw
