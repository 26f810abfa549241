/*
 * Implements both ends of a watched restart. RestartWatch::start spawns the old program again as a
 * watcher, handing it four descriptors at fixed numbers 3 to 6, and must run before the exec into
 * the new version. proof_variable then passes the proof pipe's write end on to that version, or
 * abandon tells the watcher to stand down. run_restart_watch is the watcher: it detaches, waits in
 * await_proof, and removes the staging folder on success. Otherwise it puts the previous bundle
 * back and execs it with kPutBackVariable set. PageBootProof is the new version's side, writing
 * kBooted once.
 */
#include "shell/updater/restart_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

// Declared because posix_spawn here and the rebuilt environment in run_restart_watch both read it.
extern char** environ;

namespace bw {
namespace {

namespace fs = std::filesystem;

// The descriptors the watcher is handed, at these numbers.
constexpr int kWatchedProgramFd = 3;  // a process descriptor of the program that restarts
// The read end of the proof pipe; the restarted program holds the write end.
constexpr int kProofReadFd = 4;
constexpr int kStagingFd = 5;  // holds the staging folder's lock
// The watcher keeps the update lock held, since a duplicated descriptor shares the flock, until
// the outcome is settled.
constexpr int kUpdateLockFd = 6;
// Copies are made at 10 or above, clear of 3 to 6, so no dup2 below overwrites a source still
// waiting to be copied.
constexpr int kFirstFreeFd = 10;

// These are the only bytes await_proof acts on; any other byte read is skipped.
constexpr char kBooted = 'B';
constexpr char kAbandoned = 'X';
// How long a new version that is being ended may take to go.
constexpr int kEndWaitMs = 10000;

// A process descriptor of this process. Exec keeps the pid, so once this program re-executes the
// descriptor refers to the new version.
int pidfd_open_self() { return static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)); }

// Retries on EINTR and returns true only when the one byte was written.
bool write_byte(int fd, char byte) {
  ssize_t wrote;
  do {
    wrote = ::write(fd, &byte, 1);
  } while (wrote < 0 && errno == EINTR);
  return wrote == 1;
}

enum class Outcome { proven, abandoned, ended, hung };

// Waits for the new version's word, its end or the limit, whichever comes first.
Outcome await_proof(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool proof_open = true;
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is rounded up to whole milliseconds, so 0.4 ms left still polls once for
    // 1 ms. Only a deadline already reached returns hung.
    if (left.count() <= 0) return Outcome::hung;
    pollfd fds[2] = {{kProofReadFd, POLLIN, 0}, {kWatchedProgramFd, POLLIN, 0}};
    // After end of file the pipe is left out of the poll, because a pipe with no writers reports
    // ready on every call and the loop would spin.
    pollfd* first = proof_open ? &fds[0] : &fds[1];
    const int ready = ::poll(first, proof_open ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Any other poll failure counts as hung, so the program is ended and the previous version
    // restored.
    if (ready < 0) return Outcome::hung;
    // Its word first: a version that proved itself and then ended did start.
    if (proof_open && fds[0].revents != 0) {
      char byte = 0;
      const ssize_t got = ::read(kProofReadFd, &byte, 1);
      if (got == 1 && byte == kBooted) return Outcome::proven;
      if (got == 1 && byte == kAbandoned) return Outcome::abandoned;
      // End of file means every write end closed without a byte; the watch then waits on the
      // process alone.
      if (got == 0 || (got < 0 && errno != EINTR)) proof_open = false;
      continue;
    }
    // A pidfd polls readable once its process has exited.
    if (fds[1].revents != 0) return Outcome::ended;
  }
}

void end_watched_program() {
  ::syscall(SYS_pidfd_send_signal, kWatchedProgramFd, SIGKILL, nullptr, 0);
  pollfd gone{kWatchedProgramFd, POLLIN, 0};
  while (::poll(&gone, 1, kEndWaitMs) < 0 && errno == EINTR) {
  }
}

void remove_staging(const fs::path& staging) {
  remove_folder_tree(staging);
  (void)flush_folder(staging.parent_path());
}

}  // namespace

// The moved-from watch is left with -1, so its destructor closes nothing.
RestartWatch::RestartWatch(RestartWatch&& other) noexcept
    : proof_fd_(std::exchange(other.proof_fd_, -1)) {}

RestartWatch::~RestartWatch() {
  if (proof_fd_ >= 0) ::close(proof_fd_);
}

std::expected<RestartWatch, std::string> RestartWatch::start(
    const ReplacedBundle& replaced, const UpdateLock& lock, std::string_view program_name,
    std::span<const std::string> command_line, std::chrono::seconds limit) {
  auto failed = [](std::string_view what) {
    return std::unexpected(
        fmt::format("cannot watch the new version's start: {}: {}", what, std::strerror(errno)));
  };
  int proof[2];
  // Both ends are close-on-exec: only the duplicated read end reaches the watcher, and the write
  // end is opened to exec only at the end of start.
  if (::pipe2(proof, O_CLOEXEC) != 0) return failed("no pipe");
  // If pidfd_open fails, its copy below is set to -1, so it fails the check along with the other
  // copies.
  const int self = pidfd_open_self();
  // Copied above the numbers they go to, so that no copy overwrites another's source.
  const int handed[] = {
      self < 0 ? -1 : ::fcntl(self, F_DUPFD_CLOEXEC, kFirstFreeFd),
      ::fcntl(proof[0], F_DUPFD_CLOEXEC, kFirstFreeFd),
      ::fcntl(replaced.staging().folder_fd(), F_DUPFD_CLOEXEC, kFirstFreeFd),
      ::fcntl(lock.fd(), F_DUPFD_CLOEXEC, kFirstFreeFd),
  };
  // Closes the copies, the pidfd and the read end. Each failure path closes the write end
  // separately, because success hands it to the caller.
  auto close_all = [&] {
    for (int fd : handed) {
      if (fd >= 0) ::close(fd);
    }
    if (self >= 0) ::close(self);
    ::close(proof[0]);
  };
  bool copied = true;
  for (int fd : handed) copied = copied && fd >= 0;
  if (!copied) {
    // The error is built before anything is closed, so it reports errno from the failing call and
    // not from a close.
    auto error = failed("no descriptor");
    close_all();
    ::close(proof[1]);
    return error;
  }

  // This order must match the indices run_restart_watch reads after the switch: bundle at 0
  // through limit at 7, "--" at 8, and the command from 9.
  std::vector<std::string> args = {
      "brackenwolde-update-watch",
      std::string(kWatchUpdateSwitch),
      replaced.bundle().string(),
      // Reached through the staging folder's descriptor, which the watcher holds at its number.
      (descriptor_path(kStagingFd) /
       replaced.old_bundle().lexically_relative(descriptor_path(replaced.staging().folder_fd())))
          .string(),
      replaced.staging().path().string(),
      (replaced.bundle() / "Contents" / "MacOS" / program_name).string(),
      replaced.version(),
      std::to_string(static_cast<std::uint64_t>(replaced.installed().device)),
      std::to_string(static_cast<std::uint64_t>(replaced.installed().inode)),
      std::to_string(limit.count()),
      "--",
  };
  args.insert(args.end(), command_line.begin(), command_line.end());
  std::vector<char*> argv;
  // These pointers stay valid as long as args is not changed, which holds until posix_spawn
  // returns.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int targets[] = {kWatchedProgramFd, kProofReadFd, kStagingFd, kUpdateLockFd};
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    // handed[i] goes to targets[i]. The dup2 copies lose FD_CLOEXEC, so these four survive the
    // exec while descriptors opened with O_CLOEXEC close.
    posix_spawn_file_actions_adddup2(&actions, handed[i], targets[i]);
  }
  pid_t pid = -1;
  // The old program's own file, whatever its path holds now.
  const int spawned =
      ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The copies are only needed until the spawn duplicates them, so they are closed whether the
  // spawn worked or not.
  close_all();
  if (spawned != 0) {
    // posix_spawn returns its error instead of setting errno, so it is stored in errno for failed
    // to read.
    errno = spawned;
    auto error = failed("the watcher did not start");
    ::close(proof[1]);
    return error;
  }
  // The watcher leaves a process of its own at once and ends, so that it is not a child of
  // the new version.
  int status = 0;
  // Reaping the short-lived first watcher process leaves no zombie behind.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Kept across the exec into the new version, which writes to it.
  ::fcntl(proof[1], F_SETFD, 0);
  return RestartWatch(proof[1]);
}

std::string RestartWatch::proof_variable() const {
  // The descriptor number is kept across exec, giving e.g. "BRACKENWOLDE_UPDATE_PROOF_FD=8".
  return fmt::format("{}={}", kProofFdVariable, proof_fd_);
}

void RestartWatch::abandon() {
  if (proof_fd_ < 0) return;
  // Without this byte the closed pipe alone would leave the watcher waiting out the limit, and it
  // would then end this still-running program.
  write_byte(proof_fd_, kAbandoned);
  ::close(std::exchange(proof_fd_, -1));
}

int run_restart_watch(std::span<char*> args) {
  // bundle, old bundle, staging folder, program, version, device, inode, limit, "--", command
  if (args.size() < 10 || std::string_view(args[8]) != "--") {
    std::fputs("the update watch was started without its arguments\n", stderr);
    return 2;
  }
  const fs::path bundle = args[0];
  const fs::path old_bundle = args[1];
  const fs::path staging = args[2];
  const fs::path program = args[3];
  const std::string version = args[4];
  const FolderIdentity installed{static_cast<dev_t>(std::strtoull(args[5], nullptr, 10)),
                                 static_cast<ino_t>(std::strtoull(args[6], nullptr, 10))};
  const std::chrono::seconds limit(std::strtoll(args[7], nullptr, 10));

  // The parent exits at once, which is the exit start waits for, and the child carries on as the
  // watcher. If fork fails, the original process carries on instead.
  if (const pid_t child = ::fork(); child > 0) {
    _exit(0);
  } else if (child == 0) {
    ::setsid();  // a signal to the new version's group does not reach the watch
  }
  const Outcome outcome = await_proof(limit);
  if (outcome == Outcome::proven) {
    remove_staging(staging);
    return 0;
  }
  // An abandoned restart leaves the bundle and the staging folder as they are.
  if (outcome == Outcome::abandoned) return 0;
  std::string why = outcome == Outcome::ended
                        ? "it ended before its window showed"
                        : fmt::format("its window did not show within {} s", limit.count());
  // Only a hung program is killed; one that has ended needs nothing more.
  if (outcome == Outcome::hung) end_watched_program();

  std::string notice;
  // The staging folder is removed only when the put-back worked. On failure it stays, and the
  // notice carries put_back_bundle's error.
  if (auto back = put_back_bundle(old_bundle, bundle, installed); back) {
    notice = fmt::format("the update to {} could not start ({}); the previous version was put back",
                         version, why);
    remove_staging(staging);
  } else {
    notice = fmt::format("the update to {} could not start ({}); {}", version, why, back.error());
  }
  std::fprintf(stderr, "%s\n", notice.c_str());
  // The four handed descriptors, the update lock among them, lack FD_CLOEXEC, so they are closed
  // here to keep them from the program executed below.
  for (int fd : {kWatchedProgramFd, kProofReadFd, kStagingFd, kUpdateLockFd}) ::close(fd);

  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Any earlier put-back notice is dropped, so the environment holds exactly one.
    if (!std::string_view(*entry).starts_with(std::string(kPutBackVariable) + "=")) {
      variables.emplace_back(*entry);
    }
  }
  variables.push_back(fmt::format("{}={}", kPutBackVariable, notice));
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // The words after "--" form the command line, whose first word becomes argv[0], while program
  // names the file that is executed.
  std::vector<char*> argv(args.begin() + 9, args.end());
  argv.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), envp.data());
  // execve returns only when it fails.
  std::fprintf(stderr, "cannot start the previous version: %s\n", std::strerror(errno));
  return 1;
}

PageBootProof PageBootProof::from_environment() {
  const char* text = std::getenv(kProofFdVariable);
  int fd = -1;
  if (text != nullptr) {
    char* end = nullptr;
    // Only a whole decimal number above 2 and below 2^20 that names an open descriptor is taken.
    // "7" passes, while "7x", "1" or a closed number leave fd at -1.
    const long number = std::strtol(text, &end, 10);
    if (*end == '\0' && number > STDERR_FILENO && number < 1 << 20 &&
        ::fcntl(static_cast<int>(number), F_SETFD, FD_CLOEXEC) == 0) {
      fd = static_cast<int>(number);
    }
    ::unsetenv(kProofFdVariable);
  }
  return PageBootProof(fd);
}

PageBootProof::PageBootProof(PageBootProof&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      booted_(other.booted_),
      waiting_(std::move(other.waiting_)) {}

PageBootProof::~PageBootProof() {
  if (fd_ >= 0) ::close(fd_);
}

// When the page has already booted, then runs outside the lock, so it may call on_booted or booted
// again without deadlocking.
void PageBootProof::on_booted(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (!booted_) {
      waiting_.push_back(std::move(then));
      return;
    }
  }
  then();
}

void PageBootProof::booted() {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    // Only the first call writes kBooted and closes the descriptor; later calls return here.
    if (booted_) return;
    booted_ = true;
    if (fd_ >= 0) {
      write_byte(fd_, kBooted);
      ::close(std::exchange(fd_, -1));
    }
    // The callbacks are swapped out under the lock and run after it is released.
    waiting.swap(waiting_);
  }
  for (auto& then : waiting) then();
}

std::optional<std::string> put_back_notice() {
  const char* text = std::getenv(kPutBackVariable);
  if (text == nullptr) return std::nullopt;
  // The text is copied before unsetenv, which may invalidate getenv's pointer. Because the
  // variable is then removed, a second call returns nullopt.
  std::string notice = text;
  ::unsetenv(kPutBackVariable);
  return notice;
}

}  // namespace bw
