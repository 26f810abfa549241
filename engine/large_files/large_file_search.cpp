#include "large_files/large_file_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <deque>
#include <string_view>

#include "catalog/scan_helpers.hpp"
#include "policy/path_lexical.hpp"
#include "support/utf8_text.hpp"
#include "time/utc_time.hpp"
#include "walk/mount_table.hpp"

namespace bw {
namespace {

constexpr std::array<std::string_view, 6> kPhase1Roots = {"Downloads", "Movies",  "Music",
                                                          "Pictures",  "Desktop", "Documents"};

constexpr std::array<std::string_view, 10> kPriorityNames = {
    ".npm",    ".cache",   ".local",   ".codex",    ".gradle",
    "quorlin", ".android", "Projects", "Developer", ".Genymobile"};

// The name as UTF-8 text for the phase-2 tests; a name that is not UTF-8 counts as empty.
std::string_view utf8_name_or_empty(std::string_view name) {
  return is_valid_utf8(name) ? name : std::string_view();
}

bool is_priority_name(std::string_view name) {
  return std::find(kPriorityNames.begin(), kPriorityNames.end(), name) != kPriorityNames.end();
}

// The home folder's children that phase 2 searches, in search order.
std::vector<std::filesystem::path> phase2_children(
    const std::filesystem::path& home, const std::vector<std::filesystem::path>& phase1_roots) {
  std::vector<std::filesystem::path> children;
  // A home folder reached through a link is still the home folder; its children are not.
  for (std::filesystem::path& child :
       list_folder(home, LinkedFolder::followed).value_or(std::vector<std::filesystem::path>{})) {
    const std::filesystem::path file_name = child.filename();
    const std::string_view name = utf8_name_or_empty(file_name.native());
    if (name == ".Trash" || name == "Library" || name.ends_with(".app")) continue;
    if (std::any_of(phase1_roots.begin(), phase1_roots.end(),
                    [&](const std::filesystem::path& root) { return paths_equal(root, child); })) {
      continue;
    }
    struct stat st;
    if (::stat(child.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
      continue;
    }
    children.push_back(std::move(child));
  }

  std::stable_sort(children.begin(), children.end(),
                   [](const std::filesystem::path& a, const std::filesystem::path& b) {
                     return home_child_sort_key(a) < home_child_sort_key(b);
                   });
  return children;
}

// The device of a folder as reached by its path (the home folder may be a link).
std::optional<dev_t> device_of(const std::filesystem::path& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// Whether a walk root or a home child is another file system than the home folder's: a mount's
// root (a bind mount of the same disk included) or another device. A link is judged itself.
bool leaves_home(const std::filesystem::path& root, dev_t home_device) {
  struct statx st {};
  if (::statx(AT_FDCWD, root.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &st) !=
      0) {
    return false;  // the walk finds nothing there either
  }
  return on_other_file_system(st, home_device);
}

}  // namespace

LargeFileSearch::LargeFileSearch(const std::filesystem::path& home, std::uint64_t min_bytes,
                                 FileTime cutoff, const LargeFileEnvironment& env)
    : home_normal_(normalize_path_text(home.native())),
      min_bytes_(min_bytes),
      cutoff_(cutoff),
      env_(env),
      policy_(env.policy != nullptr ? env.policy : &process_policy()),
      home_device_(device_of(home)),
      start_(env.monotonic_now ? env.monotonic_now() : std::chrono::steady_clock::now()) {}

bool LargeFileSearch::time_exceeded() const {
  const auto now = env_.monotonic_now ? env_.monotonic_now() : std::chrono::steady_clock::now();
  return now - start_ > env_.limits.search_time;
}

bool large_file_qualifies(const EntryStat& metadata, std::uint64_t min_bytes, FileTime cutoff) {
  const std::uint64_t bytes = allocated_size(metadata.blocks, metadata.size);
  if (bytes >= min_bytes) return true;
  if (bytes < kOldFileMinBytes) return false;
  const std::optional<FileTime> mtime = file_time_of(metadata.mtime);
  return mtime && *mtime <= cutoff;
}

void consider_large_file(const std::filesystem::path& path, const EntryStat& metadata,
                         std::uint64_t min_bytes, FileTime cutoff,
                         std::vector<LargeFileCandidate>& candidates) {
  if (!large_file_qualifies(metadata, min_bytes, cutoff)) return;
  candidates.push_back(LargeFileCandidate{path, allocated_size(metadata.blocks, metadata.size),
                                          file_time_of(metadata.mtime), metadata.links > 1});
}

bool large_files_dir_filter(const WalkItem& entry, bool phase2) {
  // Every name tested is ASCII, and ASCII bytes never belong to an ill-formed sequence, so
  // testing the raw bytes gives the same answers as testing the lossy text.
  if (entry.error != 0) return true;  // entries that could not be read stay
  const std::string_view name = entry.name;
  if (name == "node_modules" || name == ".git" || name.ends_with(".app") ||
      is_skipped_dir_name(name)) {
    return false;
  }
  // Depth 1 is the listing of the walk's root itself.
  return !(phase2 && entry.depth == 1 && name == "Library");
}

std::pair<bool, std::string> home_child_sort_key(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (!is_valid_utf8(name)) name.clear();
  const bool priority = is_priority_name(name);
  return {!priority, std::move(name)};
}

void walk_large_files(const std::filesystem::path& root, const LargeFileSearch& search,
                      std::vector<LargeFileCandidate>& candidates, bool phase2) {
  const std::size_t first_new = candidates.size();
  const std::size_t cap = search.limits().collection_cap;
  const ProtectedPolicy& policy = search.policy();
  std::string path;
  std::string normalized;

  // Only files that qualify need their path built and tested, which keeps the cost per entry
  // at the clock reading and the size test.
  auto take = [&](const WalkItem& item) {
    if (item.kind == WalkItem::Kind::error || item.error != 0) return;
    if (!item.stat.is_regular() ||
        !large_file_qualifies(item.stat, search.min_bytes(), search.cutoff())) {
      return;
    }
    item.path_into(path);
    std::string_view normal = path;
    if (!is_normal_path_text(normal)) {
      normalized = normalize_path_text(path);
      normal = normalized;
    }
    if (!normal_path_within(search.home_normal(), normal) || policy.is_protected_media(path)) {
      return;
    }
    consider_large_file(path, item.stat, search.min_bytes(), search.cutoff(), candidates);
  };

  // Like a walk that sizes, the search stays on the home folder's file system: a share or a
  // disk mounted in it is not entered, nor a file mounted over one of its own.
  const std::optional<dev_t> home_device = search.home_device();
  if (!home_device || leaves_home(root, *home_device)) return;
  const dev_t device = *home_device;
  {
    DirWalk walk(root.native(), [phase2, device](const WalkItem& entry) {
      return large_files_dir_filter(entry, phase2) &&
             (entry.error != 0 || !entry.stat.leaves(device));
    });
    std::deque<WalkBatch> batches;
    bool stopped = false;
    while (!stopped && walk.next(batches)) {
      for (const WalkBatch& batch : batches) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
          if (search.time_exceeded() || candidates.size() >= cap) {
            stopped = true;
            break;
          }
          take(batch[i]);
        }
        if (stopped) break;
      }
    }
  }

  // The walker hands over listings in the order its workers finish them; path order makes
  // equal sizes come out the same way on every run.
  std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(first_new), candidates.end(),
            [](const LargeFileCandidate& a, const LargeFileCandidate& b) {
              return a.path.native() < b.path.native();
            });
}

LargeFileFindings find_large_files(const std::filesystem::path& home, std::uint64_t min_bytes,
                                   std::uint64_t age_days, const LargeFileEnvironment& env) {
  const FileTime now = env.wall_now ? env.wall_now() : utc_now();
  const LargeFileSearch search(home, min_bytes, days_before(now, age_days), env);
  const std::size_t enough = env.limits.enough_candidates;

  LargeFileFindings found;
  std::vector<LargeFileCandidate>& candidates = found.candidates;
  auto must_stop = [&] { return search.time_exceeded() || candidates.size() >= enough; };

  // Phase 1: the media and document folders, where large files are most likely.
  std::vector<std::filesystem::path> phase1_roots;
  for (std::string_view name : kPhase1Roots) {
    if (must_stop()) break;
    std::filesystem::path root = home / name;
    if (!is_folder(root)) continue;
    walk_large_files(root, search, candidates, false);
    phase1_roots.push_back(std::move(root));
  }

  // Phase 2: the rest of the home folder, the usual developer folders first.
  if (!must_stop()) {
    for (const std::filesystem::path& child : phase2_children(home, phase1_roots)) {
      if (must_stop()) break;
      struct stat st;
      if (::stat(child.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const std::optional<dev_t> home_device = search.home_device();
        if (home_device && !leaves_home(child, *home_device) &&
            !search.policy().is_protected_media(child.native())) {
          consider_large_file(child, entry_stat_of(st), min_bytes, search.cutoff(), candidates);
        }
      } else {
        walk_large_files(child, search, candidates, true);
      }
    }
  }

  found.partial = search.time_exceeded() && candidates.size() < enough;
  return found;
}

}  // namespace bw
