#include "clean/item_action.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/trash.hpp"
#include "policy/trusted_place.hpp"
#include "process/child_process.hpp"
#include "removal/anchored_path.hpp"
#include "removal/delete_permanently.hpp"
#include "removal/kept_place_search.hpp"
#include "sizing/sizing.hpp"
#include "support/saturating.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace fs = std::filesystem;
namespace {

// A tool item's command: the program (looked up on PATH), its arguments and the name its
// failures are told by.
struct ToolAction {
  std::string_view action_key;
  std::string_view program;
  std::array<std::string_view, 4> args;
  std::string_view name;
};

constexpr ToolAction kToolActions[] = {
    {"docker:prune_build_cache",
     "docker",
     {"builder", "prune", "-a", "-f"},
     "docker builder prune"},
    {"docker:prune_containers", "docker", {"container", "prune", "-f"}, "docker container prune"},
    {"docker:prune_images", "docker", {"image", "prune", "-a", "-f"}, "docker image prune"},
    {"xcrun:simctl_delete_unavailable", "xcrun", {"simctl", "delete", "unavailable"}, "simctl"},
};

std::string exit_text(const ExitStatus& status) {
  if (status.signal) {
    const char* name = ::sigabbrev_np(*status.signal);
    return name ? fmt::format("signal: {} (SIG{})", *status.signal, name)
                : fmt::format("signal: {}", *status.signal);
  }
  return fmt::format("exit status: {}", status.code.value_or(-1));
}

// Runs the tool with the application's own standard streams, in a process group of its own,
// until it ends, the clean is cancelled or its time limit passes; the last two stop it with
// everything it started.
ItemActionResult run_tool_action(const CatalogItem& item, const ToolActionBounds& bounds) {
  if (!item.action_key) return std::unexpected("missing action_key for logical item");
  const ToolAction* action = nullptr;
  for (const ToolAction& candidate : kToolActions) {
    if (candidate.action_key == *item.action_key) action = &candidate;
  }
  if (!action) return std::unexpected("unknown action_key: " + *item.action_key);

  ProcessSpec spec;
  spec.program = std::string(action->program);
  for (std::string_view arg : action->args) {
    if (!arg.empty()) spec.args.emplace_back(arg);
  }
  spec.stdout_mode = OutputMode::inherit;
  spec.stderr_mode = OutputMode::inherit;
  spec.stdin_mode = InputMode::inherit;
  spec.own_group = true;
  const auto run = run_process(spec, bounds.limit, bounds.cancel_requested);
  if (!run) return std::unexpected(os_error_text(run.error()));
  if (run->stopped) return std::unexpected("cancelled");
  if (run->timed_out)
    return std::unexpected(fmt::format("{} ran out of time and was stopped", action->name));
  if (!run->status.success())
    return std::unexpected(fmt::format("{} exited {}", action->name, exit_text(run->status)));
  return item.bytes;
}

// The protected-path test one item's clean applies. Large Files lists files inside the media
// folders (its search opens them, never the folders themselves), so its clean uses that same
// rule; every other item gets the whole policy.
class ItemPolicy {
 public:
  ItemPolicy(const ProtectedPolicy& policy, bool media_open = false)
      : policy_(policy), media_open_(media_open) {}

  const ProtectedPolicy& policy() const { return policy_; }
  PlaceRule rule() const { return media_open_ ? PlaceRule::media_open : PlaceRule::whole; }

  bool is_protected(std::string_view path) const {
    return media_open_ ? policy_.is_protected_media(path) : policy_.is_protected(path);
  }
  // The entries a removal inside the item keeps.
  KeepTest keep_test() const {
    return [this](const fs::path& path) { return is_protected(path.native()); };
  }

 private:
  const ProtectedPolicy& policy_;
  bool media_open_;
};

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string kept_text(std::uint64_t kept, const std::optional<fs::path>& first) {
  return fmt::format("kept {} protected place{} inside it, the first: {}", kept,
                     kept == 1 ? "" : "s", first ? path_text(*first) : std::string());
}

// What was moved into the Trash, or removed for good: its bytes and files.
struct Gone {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// How long what stayed of a folder moved in part is measured, to tell what went.
constexpr std::chrono::seconds kStayedMeasureLimit{10};

// Why a pinned path stayed, wholly or in part; `for_protected` when what stayed is a protected
// place inside it, which ends nothing else of the item.
struct PinnedStay {
  PinnedStay(ItemSkip why, bool protected_place = false)
      : skip(std::move(why)), for_protected(protected_place) {}
  PinnedStay(std::string why) : skip(std::move(why)) {}
  PinnedStay(const char* why) : skip(why) {}

  ItemSkip skip;
  bool for_protected = false;
};

using PinnedResult = std::expected<Gone, PinnedStay>;

// A folder moved to the Trash around its protected places: partly cleaned. With everything
// else moved, what went is the scan's `figure` for it, which leaves the protected places out;
// otherwise what is still there, measured as that figure is, is taken off it.
PinnedStay moved_around(const TrashMoveAround& moved, const fs::path& path, const Gone& figure,
                        const ItemPolicy& policy) {
  if (moved.stayed == 0) {
    return PinnedStay(
        ItemSkip::part_done(kept_text(moved.kept, moved.first_kept), figure.bytes, figure.files),
        true);
  }
  const std::string reason =
      fmt::format("{} entr{} could not be moved, the first: {} ({})", moved.stayed,
                  moved.stayed == 1 ? "y" : "ies",
                  moved.first_stayed ? path_text(*moved.first_stayed) : std::string(),
                  moved.first_stayed_cause);
  if (!moved.moved_any) return PinnedStay(reason);
  const PathSize left = removable_du_size(path, kStayedMeasureLimit, policy.policy());
  return PinnedStay(ItemSkip::part_done(reason, sat_sub(figure.bytes, left.bytes),
                                        sat_sub(figure.files, left.file_count)));
}

// Pins the path, checks it against the place the scan recorded and against the one trust check
// of every item's place, and removes it through the pinned parent, so the object checked is the
// object removed and it is removed where the scan found it; nullopt, touching nothing, when its
// real path (every link resolved) is protected. Both modes work around the protected places
// inside: a permanent removal keeps them, a move leaves them (and the folders leading to them)
// where they are and moves the rest; the item is then partly cleaned. Another owner's folder the
// user may not empty stays in both modes the same way. Done with what a permanent
// removal freed (nothing for a move); a removal or move that stops part way carries what went,
// a move by the scan's `figure` for the path.
std::optional<PinnedResult> remove_pinned(const fs::path& path,
                                          const std::optional<ObjectPlace>& place, CleanMode mode,
                                          const ItemPolicy& policy, const Gone& figure) {
  auto entry = anchor_path(path);
  // A folder on the way that became a link or a file while it was being opened.
  if (!entry && (entry.error() == ELOOP || entry.error() == ENOTDIR)) {
    return std::unexpected(std::string(kChangedSinceScan));
  }
  if (!entry) {
    // Pinning is the move's first step, so its failure is worded as the move's own.
    const std::string reason = os_error_text(entry.error());
    return std::unexpected(mode == CleanMode::trash ? fmt::format("{}{}", kTrashErrorPrefix, reason)
                                                    : reason);
  }
  if (policy.is_protected(entry->real_path.native())) return std::nullopt;
  if (!place) return std::unexpected(std::string(kChangedSinceScan));
  if (auto held = hold_to_place(*entry, *place); !held) {
    if (held.error() == ENOENT) return std::unexpected("path no longer exists");
    if (held.error() == ESTALE) return std::unexpected(std::string(kChangedSinceScan));
    return std::unexpected(os_error_text(held.error()));
  }
  if (auto trusted =
          trusted_place(entry->real_path, PlaceKind::any, policy.policy(), policy.rule());
      !trusted) {
    return std::unexpected("refused: " + trusted.error());
  }
  const KeepTest keep = policy.keep_test();
  if (mode == CleanMode::trash) {
    auto left = leaves_any_place(*entry, keep);
    if (!left)
      return std::unexpected(fmt::format("{}cannot look inside {}: {}", kTrashErrorPrefix,
                                         path_text(entry->real_path), os_error_text(left.error())));
    if (*left) {
      auto moved = move_to_trash_around(*entry, keep);
      if (!moved) return std::unexpected(moved.error());
      return std::unexpected(moved_around(*moved, entry->real_path, figure, policy));
    }
    if (auto moved = move_to_trash_at(*entry); !moved) return std::unexpected(moved.error());
    return Gone{};
  }
  auto removed = delete_permanently_at(*entry, TopLink::refused, keep);
  if (!removed) {
    const RemovalFailure& failure = removed.error();
    if (failure.freed_bytes == 0 && failure.files == 0) return std::unexpected(failure.reason);
    return std::unexpected(ItemSkip::part_done(failure.reason, failure.freed_bytes, failure.files));
  }
  if (removed->kept > 0) {
    return std::unexpected(
        PinnedStay(ItemSkip::part_done(kept_text(removed->kept, removed->first_kept),
                                       removed->freed_bytes, removed->files),
                   true));
  }
  return Gone{removed->freed_bytes, removed->files};
}

bool is_locked_or_busy(std::string_view error, CleanMode mode) {
  const auto has = [&](std::string_view word) {
    return error.find(word) != std::string_view::npos;
  };
  return has("Permission") || has("busy") ||
         (mode == CleanMode::permanent && has("Operation not permitted"));
}

ItemActionResult denied(const fs::path& path) {
  return std::unexpected("denied by policy: " + path_text(path));
}

// True when a support path's folder is the one the scan recorded but the path itself is now a
// link or another object than the scan found there (its type too, since a removed folder's
// inode number can come back): what was scanned is gone from there. A folder above that
// changed is left to the removal's own check, which fails the item.
bool is_replaced_support_path(const fs::path& path, const ObjectPlace& place) {
  const auto entry = anchor_path(path);
  struct stat folder {};
  struct stat object {};
  if (!entry || ::fstat(entry->parent.get(), &folder) != 0 || !is_recorded_folder(place, folder) ||
      ::fstatat(entry->parent.get(), entry->name.c_str(), &object, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return S_ISLNK(object.st_mode) || !is_recorded_object(place, object);
}

// How long a support path is measured before its move, so a move that goes only in part can
// tell what went.
constexpr std::chrono::seconds kMovedShareLimit{5};

// An application's support files: each listed path that exists, is not protected and was not
// replaced since the scan goes. The first failure ends the item with its text as it stands;
// a path that holds a protected place is worked around while the others go.
// What went before a path stayed makes the item partly cleaned.
ItemActionResult remove_app_leftovers(const CatalogItem& item, CleanMode mode,
                                      const ProtectedPolicy& policy) {
  const std::vector<fs::path> paths = listed_paths(item);
  const ItemPolicy item_policy(policy);
  bool removed_any = false;
  Gone gone;
  std::optional<std::string> stayed;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const fs::path& path = paths[i];
    // A path the scan did not find there is not the scan's to remove.
    const std::optional<ObjectPlace> place =
        i < item.listed_places.size() ? item.listed_places[i] : std::nullopt;
    if (!place || policy.is_protected(path.native()) || !exists_following_links(path) ||
        is_replaced_support_path(path, *place)) {
      continue;
    }
    // A move frees nothing yet; what it carried is measured first when the item has more
    // paths than this one, should a later one stay.
    const PathSize share = mode == CleanMode::trash && paths.size() > 1
                               ? walk_size(path, kMovedShareLimit)
                               : PathSize{};
    const Gone figure =
        paths.size() > 1 ? Gone{share.bytes, share.file_count} : Gone{item.bytes, item.file_count};
    const auto removal = remove_pinned(path, place, mode, item_policy, figure);
    if (!removal) continue;
    if (!*removal) {
      const ItemSkip& skip = removal->error().skip;
      gone.bytes = sat_add(gone.bytes, skip.freed_bytes);
      gone.files = sat_add(gone.files, skip.files);
      removed_any = removed_any || skip.partly;
      if (!stayed) stayed = skip.reason;
      // A path kept for its protected places ends nothing else; any other failure ends the item.
      if (removal->error().for_protected) continue;
      if (!removed_any) return std::unexpected(skip);
      return std::unexpected(ItemSkip::part_done(skip.reason, gone.bytes, gone.files));
    }
    removed_any = true;
    gone.bytes =
        sat_add(gone.bytes, mode == CleanMode::permanent ? (*removal)->bytes : share.bytes);
    gone.files = sat_add(gone.files, (*removal)->files);
  }
  if (stayed) {
    if (!removed_any) return std::unexpected(*stayed);
    return std::unexpected(ItemSkip::part_done(*stayed, gone.bytes, gone.files));
  }
  if (mode == CleanMode::permanent) return gone.bytes;
  return removed_any ? item.bytes : 0;
}

ItemActionResult remove_fs_tree(const CatalogItem& item, CleanMode mode,
                                const ProtectedPolicy& policy) {
  if (item.action_key && item.action_key->starts_with(kAppLeftoversPrefix)) {
    return remove_app_leftovers(item, mode, policy);
  }
  if (!item.path) return std::unexpected("FsTree item missing path");
  const fs::path& path = *item.path;
  const ItemPolicy item_policy(policy, item.category_id == kLargeFilesCategoryId);
  if (item_policy.is_protected(path.native())) return denied(path);
  if (!exists_following_links(path)) return std::unexpected("path no longer exists");
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return std::unexpected(mode == CleanMode::trash ? "refusing to trash symlink"
                                                    : std::string(kRefusePermanentSymlink));
  }
  auto removal =
      remove_pinned(path, item.place, mode, item_policy, Gone{item.bytes, item.file_count});
  if (!removal) return denied(path);
  // A move frees nothing yet; it counts the bytes the scan found, as the Trash now holds them.
  if (*removal) return mode == CleanMode::trash ? item.bytes : (*removal)->bytes;
  ItemSkip& skip = removal->error().skip;
  if (is_locked_or_busy(skip.reason, mode)) skip.reason = "skipped locked/busy: " + skip.reason;
  return std::unexpected(std::move(skip));
}

}  // namespace

ItemActionResult act_on_item(const CatalogItem& item, CleanMode mode, const ProtectedPolicy& policy,
                             const ToolActionBounds& bounds) {
  if (item.logical_kind != LogicalKind::fs_tree) return run_tool_action(item, bounds);
  return remove_fs_tree(item, mode, policy);
}

}  // namespace bw
