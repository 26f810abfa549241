#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "process/child_process.hpp"

extern char** environ;

namespace bw {
namespace {

constexpr auto kExitCheckInterval = std::chrono::milliseconds(20);
// How long output is still read once the program has ended: a helper it detached may hold the
// pipes open for as long as it lives, and the answer is in by then.
constexpr auto kOutputDrainGrace = std::chrono::milliseconds(300);

thread_local std::optional<ChildProcess::Clock::time_point> tool_deadline;

// The groups of the tools started with `own_group` and not yet reaped. A group's id stays taken
// while its leader is unreaped, so a group listed here can be killed without hitting another.
// Never destroyed: the exit handler reads it after static destructors may have run.
struct LiveGroups {
  std::mutex mutex;
  std::vector<pid_t> leaders;
};

LiveGroups& live_groups() {
  static LiveGroups* groups = new LiveGroups;
  return *groups;
}

void add_live_group(pid_t leader) {
  // At exit, whatever tool is still running ends with the program.
  static const bool handler_set = [] { return std::atexit(end_started_process_groups) == 0; }();
  (void)handler_set;
  LiveGroups& groups = live_groups();
  const std::lock_guard lock(groups.mutex);
  groups.leaders.push_back(leader);
}

void remove_live_group(pid_t leader) {
  LiveGroups& groups = live_groups();
  const std::lock_guard lock(groups.mutex);
  std::erase(groups.leaders, leader);
}

// Owns the file actions and attributes of one posix_spawn call.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return Pipe{fds[0], fds[1]};
}

// Routes one standard stream of the child. Captured streams get a pipe whose read end is
// returned through `read_end`.
std::expected<void, int> route_output(SpawnSetup& setup, OutputMode mode, int target,
                                      Pipe& pipe_out) {
  switch (mode) {
    case OutputMode::inherit:
      return {};
    case OutputMode::discard:
      if (int rc =
              posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0)) {
        return std::unexpected(rc);
      }
      return {};
    case OutputMode::capture: {
      auto p = make_pipe();
      if (!p) return std::unexpected(p.error());
      pipe_out = *p;
      if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, pipe_out.write_end, target)) {
        return std::unexpected(rc);
      }
      return {};
    }
  }
  return {};
}

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// Appends what can be read from `fd` now, closing it at end of file. False when `out` would
// pass `cap`: the descriptor is then closed and nothing more is kept.
bool read_available(int& fd, std::string& out, std::size_t cap) {
  std::array<char, 16384> buffer;
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      if (got > cap - std::min(cap, out.size())) {
        close_fd(fd);
        return false;
      }
      out.append(buffer.data(), got);
      continue;
    }
    if (n == 0) {
      close_fd(fd);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) close_fd(fd);
    return true;
  }
  return true;
}

// How long one poll may sleep: until the deadline, and never past the 20 ms check where no
// process descriptor tells of the exit. -1 waits for an event.
int poll_timeout(std::optional<ChildProcess::Clock::time_point> deadline, bool exit_signalled) {
  using std::chrono::milliseconds;
  milliseconds wait = exit_signalled ? milliseconds::max() : kExitCheckInterval;
  if (deadline) {
    const auto left = *deadline - ChildProcess::Clock::now();
    wait = std::min(wait, std::max(milliseconds(0), std::chrono::ceil<milliseconds>(left)));
    wait = std::min(wait, kExitCheckInterval);
  }
  return wait == milliseconds::max() ? -1 : static_cast<int>(wait.count());
}

}  // namespace

std::expected<ChildProcess, int> ChildProcess::spawn(const ProcessSpec& spec) {
  SpawnSetup setup;
  Pipe out, err;
  auto close_all = [&] {
    close_fd(out.read_end);
    close_fd(out.write_end);
    close_fd(err.read_end);
    close_fd(err.write_end);
  };

  if (spec.working_folder >= 0) {
    if (int rc = posix_spawn_file_actions_addfchdir_np(&setup.actions, spec.working_folder)) {
      return std::unexpected(rc);
    }
  }
  if (spec.stdin_mode == InputMode::empty) {
    if (int rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null",
                                                  O_RDONLY, 0)) {
      return std::unexpected(rc);
    }
  }
  if (auto r = route_output(setup, spec.stdout_mode, STDOUT_FILENO, out); !r) {
    close_all();
    return std::unexpected(r.error());
  }
  if (auto r = route_output(setup, spec.stderr_mode, STDERR_FILENO, err); !r) {
    close_all();
    return std::unexpected(r.error());
  }

  // The child starts with no blocked signals and default SIGPIPE, whatever this process uses.
  sigset_t empty_mask, default_signals;
  sigemptyset(&empty_mask);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &empty_mask);
  posix_spawnattr_setsigdefault(&setup.attributes, &default_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.own_group) {
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&setup.attributes, flags);

  std::vector<std::string> argv_text;
  argv_text.reserve(spec.args.size() + 1);
  argv_text.push_back(spec.program.native());
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const bool search_path = spec.program.native().find('/') == std::string::npos;
  pid_t pid = -1;
  const int rc =
      search_path
          ? posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ)
          : posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  close_fd(out.write_end);
  close_fd(err.write_end);
  if (rc != 0) {
    close_all();
    return std::unexpected(rc);
  }

  if (spec.own_group) add_live_group(pid);
  ChildProcess child(pid, spec.output_cap, spec.own_group);
  child.stdout_fd_ = out.read_end;
  child.stderr_fd_ = err.read_end;
  return child;
}

// The child is not reaped yet, so its pid cannot name another process here. Without process
// descriptors (older systems, or a filter that refuses the call) the exit is checked by time.
ChildProcess::ChildProcess(int pid, std::size_t output_cap, bool own_group)
    : pid_(pid),
      pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
      output_cap_(output_cap),
      own_group_(own_group) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      output_cap_(other.output_cap_),
      own_group_(other.own_group_),
      overflowed_(other.overflowed_),
      status_(std::exchange(other.status_, std::nullopt)),
      drain_until_(other.drain_until_),
      stdout_text_(std::move(other.stdout_text_)),
      stderr_text_(std::move(other.stderr_text_)) {}

ChildProcess::~ChildProcess() {
  close_pipes();
  if (pid_ > 0 && !status_) {
    kill();
    (void)reap_ended(true);
  }
  close_fd(pidfd_);
}

void ChildProcess::close_pipes() {
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

void ChildProcess::take_output() {
  if (!read_available(stdout_fd_, stdout_text_, output_cap_)) overflowed_ = true;
  if (!read_available(stderr_fd_, stderr_text_, output_cap_)) overflowed_ = true;
}

// Reaps the child once it has ended, waiting for that when `block` is set. The group of a
// tool is killed first, while the ended leader still holds its id: what the tool left running
// ends with it.
std::expected<void, int> ChildProcess::reap_ended(bool block) {
  if (status_) return {};
  if (own_group_) {
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PID, static_cast<id_t>(pid_), &info,
                   WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return std::unexpected(errno);
    if (info.si_pid == 0) return {};
    ::kill(-pid_, SIGKILL);
    remove_live_group(pid_);
  }
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno);
  if (r == 0) return {};
  status_ = decode_status(raw);
  close_fd(pidfd_);
  return {};
}

// Reaps the child when it has ended; never blocks.
std::expected<void, int> ChildProcess::check_exit() { return reap_ended(false); }

std::expected<std::optional<ExitStatus>, int> ChildProcess::wait_until(
    std::optional<Clock::time_point> deadline) {
  for (;;) {
    take_output();
    if (overflowed_) {
      kill();
      (void)reap();
      return std::unexpected(EFBIG);
    }
    if (auto checked = check_exit(); !checked) return std::unexpected(checked.error());
    if (status_ && !drain_until_) drain_until_ = Clock::now() + kOutputDrainGrace;
    if (status_ && Clock::now() >= *drain_until_) close_pipes();
    if (status_ && stdout_fd_ < 0 && stderr_fd_ < 0) return status_;
    if (deadline && Clock::now() >= *deadline) return std::optional<ExitStatus>{};
    std::optional<Clock::time_point> wake = deadline;
    if (status_) wake = wake ? std::min(*wake, *drain_until_) : drain_until_;

    // The process descriptor turns readable when the child ends; once it is reaped only the
    // pipes are left to wait on.
    std::array<pollfd, 3> fds{pollfd{stdout_fd_, POLLIN, 0}, pollfd{stderr_fd_, POLLIN, 0},
                              pollfd{status_ ? -1 : pidfd_, POLLIN, 0}};
    const bool exit_signalled = status_ || pidfd_ >= 0;
    if (::poll(fds.data(), fds.size(), poll_timeout(wake, exit_signalled)) < 0 && errno != EINTR) {
      return std::unexpected(errno);
    }
  }
}

std::expected<ExitStatus, int> ChildProcess::wait() {
  auto waited = wait_until(std::nullopt);
  if (!waited) return std::unexpected(waited.error());
  return **waited;
}

std::expected<ExitStatus, int> ChildProcess::reap() {
  close_pipes();
  return wait_for_exit();
}

std::expected<ExitStatus, int> ChildProcess::wait_for_exit() {
  if (auto reaped = reap_ended(true); !reaped) return std::unexpected(reaped.error());
  return *status_;
}

void ChildProcess::kill() {
  if (!status_ && pid_ > 0) ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
}

void end_started_process_groups() {
  LiveGroups& groups = live_groups();
  const std::lock_guard lock(groups.mutex);
  for (const pid_t leader : groups.leaders) ::kill(-leader, SIGKILL);
}

ToolDeadlineScope::ToolDeadlineScope(ChildProcess::Clock::time_point deadline)
    : saved_(tool_deadline) {
  tool_deadline = saved_ ? std::min(*saved_, deadline) : deadline;
}

ToolDeadlineScope::~ToolDeadlineScope() { tool_deadline = saved_; }

std::optional<ChildProcess::Clock::time_point> thread_tool_deadline() { return tool_deadline; }

std::expected<ProcessOutput, int> run_process(const ProcessSpec& spec,
                                              std::optional<std::chrono::nanoseconds> time_limit,
                                              const std::function<bool()>& stop_requested) {
  auto child = ChildProcess::spawn(spec);
  if (!child) return std::unexpected(child.error());

  using Clock = ChildProcess::Clock;
  std::optional<Clock::time_point> deadline = tool_deadline;
  const auto start = Clock::now();
  // A limit too far off to be a point in time is no limit.
  if (time_limit && *time_limit < Clock::time_point::max() - start) {
    const auto own = start + std::max(*time_limit, std::chrono::nanoseconds(0));
    deadline = deadline ? std::min(*deadline, own) : own;
  }

  ProcessOutput output;
  std::expected<std::optional<ExitStatus>, int> waited;
  for (;;) {
    std::optional<Clock::time_point> until = deadline;
    if (stop_requested) {
      const auto next_check = Clock::now() + kExitCheckInterval;
      until = until ? std::min(*until, next_check) : next_check;
    }
    waited = child->wait_until(until);
    if (!waited || *waited) break;
    if (deadline && Clock::now() >= *deadline) break;
    if (stop_requested && stop_requested()) {
      output.stopped = true;
      break;
    }
  }
  if (!waited && waited.error() == EFBIG) return std::unexpected(EFBIG);
  if (waited && *waited) {
    output.status = **waited;
  } else {
    child->kill();
    output.timed_out = !output.stopped;
    auto status = child->reap();
    if (!status) return std::unexpected(status.error());
    output.status = *status;
  }
  output.stdout_text = child->take_stdout();
  output.stderr_text = child->take_stderr();
  return output;
}

}  // namespace bw
