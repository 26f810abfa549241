#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>
#include <utility>

#include "process/child_process.hpp"

extern char** environ;

namespace bw {
namespace {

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

// Appends what can be read from `fd` now (or, with `to_end`, until end of file); closes the
// descriptor at end of file.
void read_available(int& fd, std::string& out, bool to_end) {
  std::array<char, 16384> buffer;
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      out.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      close_fd(fd);
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN && to_end) {
      pollfd pfd{fd, POLLIN, 0};
      ::poll(&pfd, 1, -1);
      continue;
    }
    if (errno != EAGAIN) close_fd(fd);
    return;
  }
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

  ChildProcess child(pid);
  child.stdout_fd_ = out.read_end;
  child.stderr_fd_ = err.read_end;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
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
}

void ChildProcess::close_pipes() {
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

void ChildProcess::drain(bool to_end) {
  if (!to_end) {
    read_available(stdout_fd_, stdout_text_, false);
    read_available(stderr_fd_, stderr_text_, false);
    return;
  }
  // Both pipes at once, so a child filling one while we wait on the other cannot stall.
  while (stdout_fd_ >= 0 || stderr_fd_ >= 0) {
    std::array<pollfd, 2> fds{pollfd{stdout_fd_, POLLIN, 0}, pollfd{stderr_fd_, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    read_available(stdout_fd_, stdout_text_, false);
    read_available(stderr_fd_, stderr_text_, false);
  }
  close_pipes();
}

std::expected<std::optional<ExitStatus>, int> ChildProcess::try_wait() {
  if (status_) return status_;
  drain(false);
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno);
  if (r == 0) return std::optional<ExitStatus>{};
  status_ = decode_status(raw);
  return status_;
}

std::expected<ExitStatus, int> ChildProcess::wait() {
  drain(true);
  return wait_for_exit();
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
  return *status_;
}

void ChildProcess::kill() {
  if (!status_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

std::expected<ProcessOutput, int> run_process(const ProcessSpec& spec,
                                              std::optional<std::chrono::milliseconds> time_limit) {
  auto child = ChildProcess::spawn(spec);
  if (!child) return std::unexpected(child.error());

  ProcessOutput output;
  if (time_limit) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      auto polled = child->try_wait();
      if (!polled) return std::unexpected(polled.error());
      if (*polled) break;
      if (std::chrono::steady_clock::now() - start >= *time_limit) {
        child->kill();
        output.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  auto status = output.timed_out ? child->reap() : child->wait();
  if (!status) return std::unexpected(status.error());
  output.status = *status;
  output.stdout_text = child->take_stdout();
  output.stderr_text = child->take_stderr();
  return output;
}

}  // namespace bw
