#include "clean/item_action.hpp"

#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/trash.hpp"
#include "process/child_process.hpp"
#include "removal/anchored_path.hpp"
#include "removal/delete_permanently.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAppLeftoversPrefix = "app_leftovers:";

// A tool item's command: the program (looked up on PATH), its arguments and the label of a
// failed exit.
struct ToolAction {
  std::string_view action_key;
  std::string_view program;
  std::array<std::string_view, 4> args;
  std::string_view failure_label;
};

constexpr ToolAction kToolActions[] = {
    {"docker:prune_build_cache",
     "docker",
     {"builder", "prune", "-a", "-f"},
     "docker builder prune exited "},
    {"docker:prune_containers",
     "docker",
     {"container", "prune", "-f"},
     "docker container prune exited "},
    {"docker:prune_images", "docker", {"image", "prune", "-a", "-f"}, "docker image prune exited "},
    {"xcrun:simctl_delete_unavailable",
     "xcrun",
     {"simctl", "delete", "unavailable"},
     "simctl exited "},
};

std::string exit_text(const ExitStatus& status) {
  if (status.signal) {
    const char* name = ::sigabbrev_np(*status.signal);
    return name ? fmt::format("signal: {} (SIG{})", *status.signal, name)
                : fmt::format("signal: {}", *status.signal);
  }
  return fmt::format("exit status: {}", status.code.value_or(-1));
}

// Runs the tool with the application's own standard streams and waits for it.
ItemActionResult run_tool_action(const CatalogItem& item) {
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
  auto child = ChildProcess::spawn(spec);
  if (!child) return std::unexpected(os_error_text(child.error()));
  auto status = child->wait();
  if (!status) return std::unexpected(os_error_text(status.error()));
  if (!status->success())
    return std::unexpected(fmt::format("{}{}", action->failure_label, exit_text(*status)));
  return item.bytes;
}

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Pins the path and removes it through the pinned parent, so the object checked is the object
// removed; nullopt, touching nothing, when its real path (every link resolved) is protected.
std::optional<std::expected<void, std::string>> remove_pinned(const fs::path& path, CleanMode mode,
                                                              const ProtectedPolicy& policy) {
  auto entry = anchor_path(path);
  if (!entry) {
    // Pinning is the move's first step, so its failure is worded as the move's own.
    const std::string reason = os_error_text(entry.error());
    return std::unexpected(mode == CleanMode::trash ? fmt::format("{}{}", kTrashErrorPrefix, reason)
                                                    : reason);
  }
  if (policy.is_protected(entry->real_path.native())) return std::nullopt;
  return mode == CleanMode::trash ? move_to_trash_at(*entry) : delete_permanently_at(*entry);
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

// An application's support files: each listed path that exists and is not protected goes;
// the first failure ends the item with its text as it stands.
ItemActionResult remove_app_leftovers(const CatalogItem& item, CleanMode mode,
                                      const ProtectedPolicy& policy) {
  const std::string_view list =
      std::string_view(*item.action_key).substr(kAppLeftoversPrefix.size());
  bool removed_any = false;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    const fs::path path(std::string(list.substr(start, end - start)));
    start = end + 1;
    if (policy.is_protected(path.native()) || !exists_following_links(path)) continue;
    const auto removal = remove_pinned(path, mode, policy);
    if (!removal) continue;
    if (!*removal) return std::unexpected(removal->error());
    removed_any = true;
  }
  return removed_any ? item.bytes : 0;
}

ItemActionResult remove_fs_tree(const CatalogItem& item, CleanMode mode,
                                const ProtectedPolicy& policy) {
  if (item.action_key && item.action_key->starts_with(kAppLeftoversPrefix)) {
    return remove_app_leftovers(item, mode, policy);
  }
  if (!item.path) return std::unexpected("FsTree item missing path");
  const fs::path& path = *item.path;
  if (policy.is_protected(path.native())) return denied(path);
  if (!exists_following_links(path)) return std::unexpected("path no longer exists");
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return std::unexpected(mode == CleanMode::trash ? "refusing to trash symlink"
                                                    : std::string(kRefusePermanentSymlink));
  }
  const auto removal = remove_pinned(path, mode, policy);
  if (!removal) return denied(path);
  if (*removal) return item.bytes;
  const std::string& error = removal->error();
  if (is_locked_or_busy(error, mode)) return std::unexpected("skipped locked/busy: " + error);
  return std::unexpected(error);
}

}  // namespace

ItemActionResult act_on_item(const CatalogItem& item, CleanMode mode,
                             const ProtectedPolicy& policy) {
  if (item.logical_kind != LogicalKind::fs_tree) return run_tool_action(item);
  return remove_fs_tree(item, mode, policy);
}

}  // namespace bw
