#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The fixed places the system must never list as cleanable, size into, or remove.
struct ProtectedPaths {
  std::filesystem::path home;  // HOME in normal form
  // HOME with every link resolved, when it exists; protected as the home folder too.
  std::optional<std::filesystem::path> real_home;
  std::vector<std::filesystem::path> absolute_paths;
  // This platform's system folders: the trees (except inside the home folder) and the folders
  // protected only themselves.
  std::vector<std::filesystem::path> platform_system_trees;
  std::vector<std::filesystem::path> platform_system_folders;
  std::vector<std::filesystem::path> home_relative_paths;
  std::vector<std::string> protected_names;
};

// What the policy knows of a folder deep in a tree that lets it judge the folder's entries by
// their names; 0 when nothing is known, and an entry is then judged on its whole path. Callers
// only carry it down a walk, from a folder's verdict to its entries'.
using ProtectedTrail = std::uint32_t;

struct ProtectedVerdict {
  bool is_protected = false;
  ProtectedTrail trail = 0;  // for the entries of the path, when it is a folder
};

// The policy for one home folder. The process uses one, built from HOME on first use; tests
// build their own for other homes.
class ProtectedPolicy {
 public:
  // `home` is the value of HOME as it stands; nullopt when HOME is unset (home becomes "/").
  explicit ProtectedPolicy(std::optional<std::string> home);

  const ProtectedPaths& paths() const { return paths_; }

  bool is_protected(std::string_view path) const;
  bool is_protected_media(std::string_view path) const;

  // For walkers that already hold the path in normal form: skips normalising again.
  bool is_protected_normal(std::string_view normal_path) const;
  // The same answer, with the trail the path's own entries are judged by.
  ProtectedVerdict verdict_normal(std::string_view normal_path) const;
  // The answer on `normal_parent` + "/" + `name` (a name from a folder listing, so neither "."
  // nor ".."), given the parent's trail: the same as on the whole path, in time that does not
  // grow with the parent's length once its trail is known.
  ProtectedVerdict entry_verdict(std::string_view normal_parent, std::string_view name,
                                 ProtectedTrail parent_trail) const;

  // Protected as written, or on its real path (every link resolved). A path that exists but
  // cannot be resolved counts as protected; one that does not exist is judged as written.
  bool is_protected_resolved(std::string_view path) const;
  // The same on the large-file search's rule (files inside the media folders allowed).
  bool is_protected_media_resolved(std::string_view path) const;

 private:
  template <typename Test>
  bool protected_resolved(std::string_view path, Test is_protected_as) const;
  // Strictly inside one of the home folder's media and document folders (a normal path).
  bool inside_media_folder(std::string_view normal) const;
  // The rules that name fixed places: the root, the home folders, the lists of folders.
  bool inside_protected_place(std::string_view normal) const;
  bool editor_state_in_a_home(std::string_view normal) const;

  ProtectedPaths paths_;
  // The home folder as written and, when it differs, its real path.
  std::vector<std::vector<std::string>> home_components_;
  // Where the part of a path below each home folder starts.
  std::vector<std::size_t> home_prefix_lengths_;
  // Paths with more components than this lie deeper than every fixed place, so their entries
  // are judged from their trail.
  std::size_t settled_depth_ = 0;
};

// Directory names a walk never descends into; byte-exact.
bool is_skipped_dir_name(std::string_view name);

// The process-wide policy, built from HOME on the first call from any thread and never rebuilt.
const ProtectedPolicy& process_policy();
// The policy for HOME as it stands now, for checks that must follow a HOME set after the
// process-wide policy was built (the same policy in the application, whose HOME never changes).
ProtectedPolicy current_home_policy();
const ProtectedPaths& protected_paths();

bool is_protected(const std::filesystem::path& path);
// The same test on raw path bytes, for callers that hold the path as text.
bool is_protected_text(std::string_view path);
// The entry the command layer uses (folder listings, emptying the Trash); the same test.
bool is_protected_checked(const std::filesystem::path& path);
// The check before offering or removing anything: the path as written and its real path (see
// ProtectedPolicy::is_protected_resolved).
bool is_protected_resolved(const std::filesystem::path& path);
// The path with every link resolved (realpath); nullopt when it cannot be resolved.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);
// Protected, unless the path lies inside one of the user's media folders; only the large-file
// search uses it.
bool is_protected_media(const std::filesystem::path& path);

}  // namespace bw
