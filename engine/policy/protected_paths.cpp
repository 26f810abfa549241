#include "policy/protected_paths.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <array>

#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "policy/path_lexical.hpp"
#include "support/home.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr std::array<std::string_view, 5> kAbsolutePaths = {
    "/System", "/usr", "/bin", "/sbin", "/Library/Apple",
};

constexpr std::array<std::string_view, 18> kHomeRelativePaths = {
    "Documents",
    "Desktop",
    "Movies",
    "Music",
    "Pictures",
    "iCloud Drive",
    "Library/Mobile Documents",
    "Library/Photos",
    "Library/Mail",
    "Library/Messages",
    "Library/Notes",
    "Library/Safari",
    "Library/Keychains",
    ".ssh",
    ".gnupg",
    ".aws",
    ".config/gcloud",
    "Library/Application Support/app.brackenwolde.desktop",
};

// Linux system folders, protected like /usr on this platform: the tree below each, except what
// lies inside the home folder.
constexpr std::array<std::string_view, 14> kPlatformSystemTrees = {
    "/proc", "/sys",   "/dev",   "/run",    "/boot", "/etc",  "/var",
    "/lib",  "/lib32", "/lib64", "/libx32", "/srv",  "/snap", "/opt",
};

// Folders that hold home folders: protected themselves, not what lies below.
constexpr std::array<std::string_view, 2> kPlatformSystemFolders = {"/home", "/root"};

constexpr std::string_view kProtectedName = ".git";

// Already lower case: the editor rule compares against an ASCII-lower-cased copy.
constexpr std::array<std::string_view, 5> kEditorMarkers = {
    "library/application support/cursor/",
    "library/application support/code/",
    "library/application support/code - insiders/",
    ".cursor/",
    ".vscode/",
};

// The home folder's own media and document folders, whose files the large-file search may
// offer; the same names anywhere else open nothing.
constexpr std::array<std::string_view, 6> kMediaFolders = {
    "Documents", "Desktop", "Downloads", "Movies", "Music", "Pictures",
};

constexpr std::array<std::string_view, 6> kSkippedDirNames = {
    ".git", "CloudKit", "CloudDocs", "FamilyCircle", "com.apple.Safari", "com.apple.HomeKit",
};

// ASCII-case-insensitive search for a lower-case needle. The markers are ASCII, so a match in
// the raw bytes is a match in the lossy UTF-8 text and the other way round.
bool contains_folded(std::string_view hay, std::string_view lower_needle) {
  if (lower_needle.size() > hay.size()) return false;
  const auto it = std::search(hay.begin(), hay.end(), lower_needle.begin(), lower_needle.end(),
                              [](char h, char n) { return ascii_lower(h) == n; });
  return it != hay.end();
}

bool ends_with_folded(std::string_view hay, std::string_view lower_suffix) {
  return hay.size() >= lower_suffix.size() &&
         contains_folded(hay.substr(hay.size() - lower_suffix.size()), lower_suffix);
}

// Components of a path as the policy compares them (see path_lexical.hpp).
std::vector<std::string> components_of(std::string_view path) {
  std::vector<std::string> out;
  const std::string form = component_form(path);
  std::string_view rest = form;
  if (rest.starts_with('/')) {
    out.emplace_back("/");
    rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    out.emplace_back(rest.substr(0, slash));
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  }
  return out;
}

// Matches a normal path against the home components. Returns the relative rest (possibly
// empty when equal) or nullopt when the path is not inside the home folder.
std::optional<std::string_view> strip_home(std::string_view normal,
                                           const std::vector<std::string>& home) {
  std::string_view rest = normal;
  for (const std::string& component : home) {
    if (component == "/") {
      if (!rest.starts_with('/')) return std::nullopt;
      rest.remove_prefix(1);
      continue;
    }
    if (!rest.starts_with(component)) return std::nullopt;
    rest.remove_prefix(component.size());
    if (rest.empty()) continue;
    if (rest.front() != '/') return std::nullopt;
    rest.remove_prefix(1);
  }
  return rest;
}

constexpr std::string_view kGlobalStateMarker = "/user/globalstorage/state.vscdb";

bool in_editor_folder(std::string_view relative) {
  return std::any_of(kEditorMarkers.begin(), kEditorMarkers.end(),
                     [&](auto m) { return contains_folded(relative, m); });
}

// The editor rule's test on the last component: neither suffix holds a "/", so it ends the
// relative path exactly when it ends the last component.
bool editor_state_name(std::string_view name) {
  return ends_with_folded(name, "state.vscdb") || ends_with_folded(name, "settings.json");
}

bool editor_state_protected(std::string_view relative) {
  if (!in_editor_folder(relative)) return false;
  return editor_state_name(relative) || contains_folded(relative, kGlobalStateMarker);
}

// Components as components_of counts them, for a path in normal form.
std::size_t component_count(std::string_view normal) {
  std::size_t count = normal.starts_with('/') ? 1 : 0;
  std::size_t pos = count;
  while (pos < normal.size()) {
    const std::size_t end = std::min(normal.find('/', pos), normal.size());
    ++count;
    pos = end + 1;
  }
  return count;
}

// Where the part of a path below `home` starts, when strip_home matches.
std::size_t home_prefix_length(const std::vector<std::string>& home) {
  std::size_t length = 0;
  for (const std::string& component : home) length += component == "/" ? 1 : component.size() + 1;
  return length;
}

// The bits of a ProtectedTrail: known, everything below protected, and for each home folder
// (at most two: as written and its real path) whether the folder lies below it, whether its
// relative path holds an editor folder and whether it holds the editor's global state.
constexpr ProtectedTrail kTrailKnown = 1U << 0;
constexpr ProtectedTrail kTrailAllProtected = 1U << 1;
constexpr ProtectedTrail trail_below_home(std::size_t home) { return 1U << (2 + 3 * home); }
constexpr ProtectedTrail trail_editor(std::size_t home) { return 1U << (3 + 3 * home); }
constexpr ProtectedTrail trail_global_state(std::size_t home) { return 1U << (4 + 3 * home); }

bool has_component(std::string_view normal, std::string_view name) {
  std::size_t pos = normal.starts_with('/') ? 1 : 0;
  while (pos < normal.size()) {
    const std::size_t end = std::min(normal.find('/', pos), normal.size());
    if (normal.substr(pos, end - pos) == name) return true;
    pos = end + 1;
  }
  return false;
}

std::string_view last_component(std::string_view normal) {
  const std::size_t slash = normal.rfind('/');
  return slash == std::string_view::npos ? normal : normal.substr(slash + 1);
}

}  // namespace

ProtectedPolicy::ProtectedPolicy(std::optional<std::string> home) {
  // A HOME spelled with ".." or "." would otherwise match no path in normal form and switch
  // every home rule off; the folder it really names (links resolved) is the home folder too.
  paths_.home =
      home ? std::filesystem::path(normalize_path_text(*home)) : std::filesystem::path("/");
  if (home && !home->empty()) paths_.real_home = real_path(*home);
  paths_.absolute_paths.assign(kAbsolutePaths.begin(), kAbsolutePaths.end());
  paths_.platform_system_trees.assign(kPlatformSystemTrees.begin(), kPlatformSystemTrees.end());
  paths_.platform_system_folders.assign(kPlatformSystemFolders.begin(),
                                        kPlatformSystemFolders.end());
  paths_.home_relative_paths.assign(kHomeRelativePaths.begin(), kHomeRelativePaths.end());
  paths_.protected_names.emplace_back(kProtectedName);
  home_components_.push_back(components_of(paths_.home.native()));
  if (paths_.real_home && !paths_equal(*paths_.real_home, paths_.home)) {
    home_components_.push_back(components_of(paths_.real_home->native()));
  }
  for (const auto& list : {std::span<const std::string_view>(kAbsolutePaths),
                           std::span<const std::string_view>(kPlatformSystemTrees),
                           std::span<const std::string_view>(kPlatformSystemFolders)}) {
    for (std::string_view place : list) {
      settled_depth_ = std::max(settled_depth_, component_count(place));
    }
  }
  std::size_t deepest_home_entry = 0;
  for (std::string_view entry : kHomeRelativePaths) {
    deepest_home_entry = std::max(deepest_home_entry, component_count(entry));
  }
  for (const std::vector<std::string>& components : home_components_) {
    home_prefix_lengths_.push_back(home_prefix_length(components));
    settled_depth_ = std::max(settled_depth_, components.size() + deepest_home_entry);
  }
}

bool ProtectedPolicy::is_protected(std::string_view path) const {
  if (is_normal_path_text(path)) return is_protected_normal(path);
  return is_protected_normal(normalize_path_text(path));
}

bool ProtectedPolicy::is_protected_normal(std::string_view p) const {
  return inside_protected_place(p) || editor_state_in_a_home(p) ||
         has_component(p, kProtectedName) || last_component(p) == "state.vscdb";
}

bool ProtectedPolicy::inside_protected_place(std::string_view p) const {
  if (p == "/") return true;
  bool below_a_home = false;
  for (const std::vector<std::string>& home : home_components_) {
    const std::optional<std::string_view> relative = strip_home(p, home);
    if (!relative) continue;
    if (relative->empty()) return true;
    for (std::string_view entry : kHomeRelativePaths) {
      if (normal_path_within(entry, *relative)) return true;
    }
    // With HOME unset (or not absolute) every path would count as below it.
    if (home.size() > 1 && home.front() == "/") below_a_home = true;
  }

  for (std::string_view absolute : kAbsolutePaths) {
    if (normal_path_within(absolute, p)) return true;
  }
  if (!below_a_home) {
    for (std::string_view tree : kPlatformSystemTrees) {
      if (normal_path_within(tree, p)) return true;
    }
  }
  return std::find(kPlatformSystemFolders.begin(), kPlatformSystemFolders.end(), p) !=
         kPlatformSystemFolders.end();
}

bool ProtectedPolicy::editor_state_in_a_home(std::string_view p) const {
  return std::any_of(home_components_.begin(), home_components_.end(), [&](const auto& home) {
    const std::optional<std::string_view> relative = strip_home(p, home);
    return relative && editor_state_protected(*relative);
  });
}

ProtectedVerdict ProtectedPolicy::verdict_normal(std::string_view p) const {
  ProtectedVerdict verdict{is_protected_normal(p), 0};
  // Above the deepest fixed place an entry may be one, so entries are judged whole.
  if (component_count(p) <= settled_depth_) return verdict;
  // Deeper, an entry lies inside a fixed place exactly when its folder does.
  bool all_protected = inside_protected_place(p) || has_component(p, kProtectedName);
  ProtectedTrail trail = kTrailKnown;
  for (std::size_t h = 0; h < home_components_.size(); ++h) {
    const std::optional<std::string_view> relative = strip_home(p, home_components_[h]);
    if (!relative) continue;
    trail |= trail_below_home(h);
    const bool editor = in_editor_folder(*relative);
    const bool global_state = contains_folded(*relative, kGlobalStateMarker);
    if (editor) trail |= trail_editor(h);
    if (global_state) trail |= trail_global_state(h);
    if (editor && global_state) all_protected = true;
  }
  if (all_protected) trail |= kTrailAllProtected;
  verdict.trail = trail;
  return verdict;
}

ProtectedVerdict ProtectedPolicy::entry_verdict(std::string_view parent, std::string_view name,
                                                ProtectedTrail parent_trail) const {
  if ((parent_trail & kTrailKnown) == 0) {
    thread_local std::string joined;
    joined.assign(parent);
    if (joined.empty() || joined.back() != '/') joined.push_back('/');
    joined.append(name);
    return verdict_normal(joined);
  }
  if ((parent_trail & kTrailAllProtected) != 0) return {true, parent_trail};

  ProtectedTrail trail = parent_trail;
  bool all_protected = name == kProtectedName;
  bool is_protected = all_protected || name == "state.vscdb";
  for (std::size_t h = 0; h < home_components_.size(); ++h) {
    if ((parent_trail & trail_below_home(h)) == 0) continue;
    // A marker the parent's relative path did not hold can only end in what the entry adds;
    // the text looked at stays inside the relative path.
    const std::size_t relative_start = home_prefix_lengths_[h];
    bool editor = (parent_trail & trail_editor(h)) != 0;
    if (!editor) {
      // Each editor marker ends with "/": a new one ends at the separator before the name.
      editor = std::any_of(kEditorMarkers.begin(), kEditorMarkers.end(), [&](auto marker) {
        const std::string_view stem = marker.substr(0, marker.size() - 1);
        return parent.size() >= relative_start + stem.size() && ends_with_folded(parent, stem);
      });
    }
    bool global_state = (parent_trail & trail_global_state(h)) != 0;
    if (!global_state) {
      thread_local std::string tail;
      const std::size_t from = std::max(
          relative_start, parent.size() - std::min(parent.size(), kGlobalStateMarker.size()));
      tail.assign(parent.substr(std::min(from, parent.size())));
      tail.push_back('/');
      tail.append(name);
      global_state = contains_folded(tail, kGlobalStateMarker);
    }
    if (editor) trail |= trail_editor(h);
    if (global_state) trail |= trail_global_state(h);
    if (editor && global_state) all_protected = true;
    if (editor && (global_state || editor_state_name(name))) is_protected = true;
  }
  if (all_protected) trail |= kTrailAllProtected;
  return {is_protected || all_protected, trail};
}

template <typename Test>
bool ProtectedPolicy::protected_resolved(std::string_view path, Test is_protected_as) const {
  if (is_protected_as(path)) return true;
  // The system reads a path only up to a NUL byte: such a text names some other folder.
  if (path.find('\0') != std::string_view::npos) return true;
  struct stat st;
  const std::string text(path);
  if (::lstat(text.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  const std::optional<std::filesystem::path> real = real_path(text);
  // A path that exists but whose real path cannot be told may lead anywhere.
  return !real || is_protected_as(real->native());
}

bool ProtectedPolicy::is_protected_resolved(std::string_view path) const {
  return protected_resolved(path, [this](std::string_view p) { return is_protected(p); });
}

bool ProtectedPolicy::is_protected_media_resolved(std::string_view path) const {
  return protected_resolved(path, [this](std::string_view p) { return is_protected_media(p); });
}

bool ProtectedPolicy::inside_media_folder(std::string_view normal) const {
  for (const std::vector<std::string>& home : home_components_) {
    const std::optional<std::string_view> relative = strip_home(normal, home);
    if (!relative) continue;
    // Strictly inside: the folder itself stays closed.
    const std::size_t slash = relative->find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view folder = relative->substr(0, slash);
    if (std::find(kMediaFolders.begin(), kMediaFolders.end(), folder) != kMediaFolders.end()) {
      return true;
    }
  }
  return false;
}

bool ProtectedPolicy::is_protected_media(std::string_view path) const {
  const std::string normal = normalize_path_text(path);
  return is_protected_normal(normal) && !inside_media_folder(normal);
}

bool is_skipped_dir_name(std::string_view name) {
  return std::find(kSkippedDirNames.begin(), kSkippedDirNames.end(), name) !=
         kSkippedDirNames.end();
}

ProtectedPolicy current_home_policy() {
  const auto home = home_variable();
  return ProtectedPolicy(home ? std::optional<std::string>(*home) : std::nullopt);
}

const ProtectedPolicy& process_policy() {
  // A function-local static is built exactly once; concurrent first callers wait for it. Never
  // destroyed: a scan still running on a pool thread at exit goes on reading it.
  static const ProtectedPolicy* policy = new ProtectedPolicy(current_home_policy());
  return *policy;
}

const ProtectedPaths& protected_paths() { return process_policy().paths(); }

bool is_protected_text(std::string_view path) { return process_policy().is_protected(path); }

bool is_protected(const std::filesystem::path& path) { return is_protected_text(path.native()); }

bool is_protected_checked(const std::filesystem::path& path) { return is_protected(path); }

bool is_protected_resolved(const std::filesystem::path& path) {
  return process_policy().is_protected_resolved(path.native());
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

bool is_protected_media(const std::filesystem::path& path) {
  return process_policy().is_protected_media(path.native());
}

}  // namespace bw
