/*
 * Helpers the category scans share: measuring one path into an item, finding and running an
 * external tool the way a shell would find it, and small link-following checks and folder
 * listings. scan_single_path goes through offered_place for the trust check and removable_du_size
 * for the size. run_tool_capture relies on find_tool for the program's full path, and find_tool
 * reads the working folder and PATH afresh on every call.
 */
#include "catalog/scan_helpers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "catalog/scan_notes.hpp"
#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "process/child_process.hpp"
#include "sizing/sizing.hpp"
#include "support/home.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

// stat follows links, so a link to an executable counts. Only regular files pass, so a folder with
// execute permission is never taken for a tool.
bool is_executable(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Any error gives nothing, and find_tool then does not resolve a relative name with a slash
// against a working folder.
std::optional<std::filesystem::path> current_dir() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

// A PATH entry whose first component is exactly "~" stands for the home folder.
std::filesystem::path expand_home(std::string_view folder) {
  const auto home = home_variable();
  // Without HOME, or with an empty HOME, every entry is kept as written, "~" included.
  if (!home || home->empty()) return std::filesystem::path(folder);
  if (folder == "~") return std::filesystem::path(*home);
  if (folder.starts_with("~/")) {
    // Skips every slash after the "~". For example, with HOME=/home/u, "~//bin" gives /home/u/bin.
    // Joined as "/bin", it would be absolute and replace the home part. "~user" matches neither
    // case and is kept as written.
    std::size_t rest = 1;
    while (rest < folder.size() && folder[rest] == '/') ++rest;
    return std::filesystem::path(*home) / folder.substr(rest);
  }
  return std::filesystem::path(folder);
}

}  // namespace

std::vector<CatalogItem> scan_single_path(std::string_view category_id,
                                          const std::filesystem::path& path,
                                          bool selected_by_default,
                                          std::optional<std::string> rebuild_hint,
                                          std::uint64_t du_limit_secs) {
  // Measured in its real place, so that a folder named by a link is measured, not the link.
  const std::optional<std::filesystem::path> real = offered_place(path, PlaceKind::any);
  // A missing path gives nothing without a note. A refused one was already noted by offered_place.
  // The protected check reads the path as given, not its real place.
  if (!real || is_protected(path)) return {};
  const PathSize size = removable_du_size(
      *real, std::chrono::seconds(static_cast<std::int64_t>(du_limit_secs)), process_policy());
  // A size with neither bytes nor files makes no item.
  if (size.bytes == 0 && size.file_count == 0) return {};
  std::vector<CatalogItem> items;
  // The item is named by the real path, so a folder reached through a link is offered by where it
  // lies.
  items.push_back(measured_item(category_id, Tier::safe, *real, size, std::move(rebuild_hint)));
  items.back().selected_by_default = selected_by_default;
  return items;
}

std::optional<std::filesystem::path> find_tool(std::string_view name) {
  const std::optional<std::filesystem::path> cwd = current_dir();
  const char* path_var = std::getenv("PATH");

  // While the working folder is known, a name with a slash is never searched on PATH. An absolute
  // name is taken as it is, and a relative one is joined to the working folder.
  if (cwd && name.find('/') != std::string_view::npos) {
    const std::filesystem::path candidate =
        name.starts_with('/') ? std::filesystem::path(name) : *cwd / name;
    if (is_executable(candidate)) return candidate;
    return std::nullopt;
  }
  // Without PATH, a bare name cannot be found.
  if (path_var == nullptr) return std::nullopt;

  std::string_view folders = path_var;
  for (;;) {
    const std::size_t colon = folders.find(':');
    // Each entry is tried in PATH order: "/usr/bin:~/bin" tries /usr/bin/name, then
    // $HOME/bin/name. An empty entry (as in "a::b") leaves the bare name, which stat resolves
    // against the working folder.
    const std::filesystem::path candidate = expand_home(folders.substr(0, colon)) / name;
    if (is_executable(candidate)) return candidate;
    // The last entry has no colon after it, so the search ends once that entry fails.
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

std::optional<std::string> run_tool_capture(std::string_view program,
                                            const std::vector<std::string>& args,
                                            const std::function<bool()>& stop_requested) {
  // Started by the path found, so that a tool found through an entry the system's own search
  // reads differently ("~/bin") also runs.
  const std::optional<std::filesystem::path> found = find_tool(program);
  if (!found) return std::nullopt;
  ProcessSpec spec{*found, args};
  // Standard error is captured, so only standard output becomes the answer.
  spec.stderr_mode = OutputMode::capture;
  spec.own_group = true;
  const auto output = run_process(spec, kToolAnswerLimit, stop_requested);
  // Not started, stopped on request or by the time limit, or a failed exit status all give no
  // answer alike.
  if (!output || output->stopped || !output->status.success()) return std::nullopt;
  // The output is made valid UTF-8 first, with any bad bytes replaced, and is only then trimmed.
  const std::string text = lossy_utf8(output->stdout_text);
  const std::string_view trimmed = trim_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st;
  // stat follows links, so a dangling link counts as missing.
  return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool measurable(const std::filesystem::path& path) {
  return path_exists(path) && !is_protected(path);
}

std::optional<FileTime> modified_time(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_time_of(st.st_mtim);
}

std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& dir,
                                                              LinkedFolder link) {
  FolderReader reader(dir, link);
  if (!reader.is_open()) return std::nullopt;
  std::vector<std::filesystem::path> entries;
  while (const std::optional<std::string_view> name = reader.next()) entries.push_back(dir / *name);
  return entries;
}

std::optional<std::filesystem::path> first_existing_path(
    const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> existing_path_list(
    const std::optional<std::filesystem::path>& path) {
  if (path && path_exists(*path)) return {*path};
  return {};
}

std::vector<std::filesystem::path> existing_distinct_paths(
    const std::optional<std::filesystem::path>& first,
    const std::optional<std::filesystem::path>& second) {
  std::vector<std::filesystem::path> paths = existing_path_list(first);
  for (const auto& path : existing_path_list(second)) {
    // At this point `paths` holds at most the first path. paths_equal, not byte equality, decides
    // whether the second one is a duplicate.
    if (paths.empty() || !paths_equal(paths.front(), path)) paths.push_back(path);
  }
  return paths;
}

}  // namespace bw
