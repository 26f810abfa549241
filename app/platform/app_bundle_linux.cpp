/*
 * Decides whether the program runs from a bundle-shaped path. The executable's path comes from
 * /proc/self/exe unless a test has stored an override. The override lives in a function-local slot
 * guarded by a named mutex, which set_bundle_executable_path writes and executable_path reads.
 * is_app_bundle_executable then checks the names of the three enclosing folders.
 */
#include "platform/app_bundle.hpp"

#include <mutex>
#include <system_error>
#include <utility>

#include "error/named_lock.hpp"

namespace bw {
namespace {

struct ExecutableOverride {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
};

ExecutableOverride& executable_override() {
  // A function-local static is initialised once on first use, even with concurrent callers.
  static ExecutableOverride slot;
  return slot;
}

std::optional<std::filesystem::path> executable_path() {
  {
    ExecutableOverride& slot = executable_override();
    const auto guard = lock_named(slot.mutex, "bundle path lock");
    // The override is copied out while the lock is held, and the lock is released before the
    // filesystem is read.
    if (slot.path) return slot.path;
  }
  std::error_code error;
  // The error_code overload does not throw. A failed read gives nullopt, and running_in_app_bundle
  // then returns false.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace

bool is_app_bundle_executable(const std::filesystem::path& executable) {
  const std::filesystem::path macos = executable.parent_path();
  const std::filesystem::path contents = macos.parent_path();
  const std::filesystem::path bundle = contents.parent_path();
  // Each step must drop one name; the root's parent is the root itself.
  if (macos == executable || contents == macos || bundle == contents) return false;
  // "/a.app/Contents/MacOS/x" passes all three names. A relative "MacOS/x" fails earlier: contents
  // and bundle are both empty, so bundle equals contents.
  return macos.filename() == "MacOS" && contents.filename() == "Contents" &&
         bundle.extension() == ".app";
}

bool running_in_app_bundle() {
  const auto path = executable_path();
  return path && is_app_bundle_executable(*path);
}

void set_bundle_executable_path(std::optional<std::filesystem::path> path) {
  ExecutableOverride& slot = executable_override();
  const auto guard = lock_named(slot.mutex, "bundle path lock");
  slot.path = std::move(path);
}

}  // namespace bw
