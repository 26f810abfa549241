#pragma once
// The watch of a restart into a newly installed version. Before the program re-executes itself
// as the new version, it starts a small watcher: the old program once more, run with
// --watch-update, holding the version the install replaced and the update's locks. The new
// version proves that it works by telling the watcher, over a pipe whose end it is handed, that
// its page has booted; the watcher then removes the previous version and ends. When the new
// version ends first, or shows no page within the limit, the watcher ends it, puts the previous
// version back and starts that, which tells the user. A watcher killed at any step leaves the
// previous version beside the bundle, which the new version removes only once its page booted.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/updater/update_files.hpp"
#include "shell/updater/updater.hpp"

namespace bw {

inline constexpr std::string_view kWatchUpdateSwitch = "--watch-update";
// Names the descriptor a new version writes to once its page booted.
inline constexpr char kProofFdVariable[] = "BRACKENWOLDE_UPDATE_PROOF_FD";
// Set for the previous version started after a new one failed: what the user is told.
inline constexpr char kPutBackVariable[] = "BRACKENWOLDE_UPDATE_PUT_BACK";
inline constexpr std::chrono::seconds kNewVersionProofLimit{30};

// A watcher started for a restart that is about to happen.
class RestartWatch {
 public:
  RestartWatch(RestartWatch&& other) noexcept;
  RestartWatch& operator=(RestartWatch&&) = delete;
  ~RestartWatch();

  // Starts the watcher for the install `replaced` holds, with `lock` held for it. The previous
  // version's program `program_name` is started again with `command_line`.
  static std::expected<RestartWatch, std::string> start(const ReplacedBundle& replaced,
                                                        const UpdateLock& lock,
                                                        std::string_view program_name,
                                                        std::span<const std::string> command_line,
                                                        std::chrono::seconds limit);

  // "NAME=value" for the environment of the program about to be executed in place of this
  // one; its descriptor is then kept across that exec.
  std::string proof_variable() const;
  // The program was not executed after all: the watcher ends without touching anything.
  void abandon();

 private:
  explicit RestartWatch(int proof_fd) : proof_fd_(proof_fd) {}
  int proof_fd_ = -1;
};

// The body of the watcher (the arguments after --watch-update); returns only when it fails to
// start the previous version again.
int run_restart_watch(std::span<char*> args);

// What a program started by a watched restart tells its watcher. The first page call proves it.
class PageBootProof {
 public:
  // Takes the descriptor kProofFdVariable names, if any, and drops the variable.
  static PageBootProof from_environment();
  PageBootProof(const PageBootProof&) = delete;
  PageBootProof(PageBootProof&& other) noexcept;
  ~PageBootProof();

  // Runs once `booted` is called (at once when it already was).
  void on_booted(std::function<void()> then);
  // The page has booted: tells the watcher, then runs what waits for it. Only the first call
  // does anything.
  void booted();

 private:
  explicit PageBootProof(int fd) : fd_(fd) {}
  std::mutex mutex_;
  int fd_ = -1;
  bool booted_ = false;
  std::vector<std::function<void()>> waiting_;
};

// What a put-back start of the previous version tells the user; nullopt for any other start.
std::optional<std::string> put_back_notice();

}  // namespace bw
