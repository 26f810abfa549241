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
#include <utility>

#include "process/child_process.hpp"

extern char** environ;

namespace bw {
namespace {

constexpr auto kExitCheckInterval = std::chrono::milliseconds(20);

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
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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

  ChildProcess child(pid, spec.output_cap);
  child.stdout_fd_ = out.read_end;
  child.stderr_fd_ = err.read_end;
  return child;
}

// The child is not reaped yet, so its pid cannot name another process here. Without process
// descriptors (older systems, or a filter that refuses the call) the exit is checked by time.
ChildProcess::ChildProcess(int pid, std::size_t output_cap)
    : pid_(pid),
      pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
      output_cap_(output_cap) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      output_cap_(other.output_cap_),
      overflowed_(other.overflowed_),
      status_(std::exchange(other.status_, std::nullopt)),
      stdout_text_(std::move(other.stdout_text_)),
      stderr_text_(std::move(other.stderr_text_)) {}

ChildProcess::~ChildProcess() {
  close_pipes();
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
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

// Reaps the child when it has ended; never blocks.
std::expected<void, int> ChildProcess::check_exit() {
  if (status_) return {};
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno);
  if (r == 0) return {};
  status_ = decode_status(raw);
  close_fd(pidfd_);
  return {};
}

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
    if (status_ && stdout_fd_ < 0 && stderr_fd_ < 0) return status_;
    if (deadline && Clock::now() >= *deadline) return std::optional<ExitStatus>{};

    // The process descriptor turns readable when the child ends; once it is reaped only the
    // pipes are left to wait on.
    std::array<pollfd, 3> fds{pollfd{stdout_fd_, POLLIN, 0}, pollfd{stderr_fd_, POLLIN, 0},
                              pollfd{status_ ? -1 : pidfd_, POLLIN, 0}};
    const bool exit_signalled = status_ || pidfd_ >= 0;
    if (::poll(fds.data(), fds.size(), poll_timeout(deadline, exit_signalled)) < 0 &&
        errno != EINTR) {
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
  if (status_) return *status_;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno);
  status_ = decode_status(raw);
  close_fd(pidfd_);
  return *status_;
}

void ChildProcess::kill() {
  if (!status_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

std::expected<ProcessOutput, int> run_process(const ProcessSpec& spec,
                                              std::optional<std::chrono::nanoseconds> time_limit) {
  auto child = ChildProcess::spawn(spec);
  if (!child) return std::unexpected(child.error());

  std::optional<ChildProcess::Clock::time_point> deadline;
  const auto start = ChildProcess::Clock::now();
  // A limit too far off to be a point in time is no limit.
  if (time_limit && *time_limit < ChildProcess::Clock::time_point::max() - start) {
    deadline = start + std::max(*time_limit, std::chrono::nanoseconds(0));
  }

  ProcessOutput output;
  auto waited = child->wait_until(deadline);
  if (!waited && waited.error() == EFBIG) return std::unexpected(EFBIG);
  if (waited && *waited) {
    output.status = **waited;
  } else {
    child->kill();
    output.timed_out = true;
    auto status = child->reap();
    if (!status) return std::unexpected(status.error());
    output.status = *status;
  }
  output.stdout_text = child->take_stdout();
  output.stderr_text = child->take_stderr();
  return output;
}

}  // namespace bw
