#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bw {

enum class OutputMode { capture, discard, inherit };
enum class InputMode { empty, inherit };

// What to start. Arguments are separate values handed to the program as they are; nothing
// ever goes through a shell.
struct ProcessSpec {
  // An absolute path, or a bare name looked up on PATH.
  std::filesystem::path program;
  std::vector<std::string> args;
  OutputMode stdout_mode = OutputMode::capture;
  OutputMode stderr_mode = OutputMode::discard;
  InputMode stdin_mode = InputMode::empty;
  // A captured stream that passes this many bytes stops the program (see ChildProcess::wait_until):
  // a tool that writes without end must not take the memory with it.
  std::size_t output_cap = std::size_t{4} << 20;
  // The program and whatever it starts form a process group of their own, which ends with the
  // ChildProcess: the whole group is killed when the program is stopped or dropped, what it
  // left running is killed when it ends, and any such group still running when this process
  // exits is killed then. For the tools the scans and cleans run; not for programs meant to
  // outlive their caller (a file manager, a restarted application).
  bool own_group = false;
  // An open folder the program starts in, so that a relative program and relative arguments
  // reach what lies deeper than a whole path may name; -1 keeps this process's folder.
  int working_folder = -1;
};

struct ExitStatus {
  std::optional<int> code;    // set when the program ended normally
  std::optional<int> signal;  // set when a signal ended it
  bool success() const { return code == 0; }
};

// A started program. Errors are errno values. Its exit is awaited on a process descriptor
// where the system has them (the wait ends as the program ends), else checked every 20 ms.
// Dropping an unreaped child kills and reaps it, so no zombie is left behind.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  static std::expected<ChildProcess, int> spawn(const ProcessSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  // Takes in the captured output while it waits for the program to end and its output to be
  // read to the end, or for `deadline` (nullopt: the deadline came first; the program may still
  // run). Output is read for a short grace after the program ends, then its pipes are closed:
  // a helper it detached may hold them open. EFBIG: a captured stream passed the cap; the program
  // has then been killed and reaped and its answer is lost.
  std::expected<std::optional<ExitStatus>, int> wait_until(
      std::optional<Clock::time_point> deadline);

  // wait_until without a deadline (interrupted waits repeated).
  std::expected<ExitStatus, int> wait();

  // Sends SIGKILL unless the child is known to have ended; a failure to send is ignored.
  void kill();

  // Reaps the child without reading further output (after kill: a grandchild may still hold
  // the pipes open). Closes the pipes.
  std::expected<ExitStatus, int> reap();

  std::string take_stdout() { return std::move(stdout_text_); }
  std::string take_stderr() { return std::move(stderr_text_); }

 private:
  ChildProcess(int pid, std::size_t output_cap, bool own_group);
  std::expected<void, int> check_exit();
  void take_output();
  std::expected<ExitStatus, int> wait_for_exit();
  std::expected<void, int> reap_ended(bool block);
  void close_pipes();

  int pid_ = -1;
  int pidfd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::size_t output_cap_ = 0;
  bool own_group_ = false;
  bool overflowed_ = false;
  std::optional<ExitStatus> status_;
  std::optional<Clock::time_point> drain_until_;  // set when the program is seen to end
  std::string stdout_text_;
  std::string stderr_text_;
};

struct ProcessOutput {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
  bool timed_out = false;  // the limit passed: the child was killed
  bool stopped = false;    // the caller asked it to stop: the child was killed
};

// Runs a program to its end, or until `time_limit` passes or the thread's tool deadline comes
// (then it is killed and reaped, and `timed_out` set; a wait that fails counts the same), or
// until `stop_requested`, asked every 20 ms, answers true (killed, reaped, `stopped` set).
// Fails when the program cannot be started or reaped, and with EFBIG when its captured output
// passed the cap.
std::expected<ProcessOutput, int> run_process(
    const ProcessSpec& spec, std::optional<std::chrono::nanoseconds> time_limit = std::nullopt,
    const std::function<bool()>& stop_requested = {});

// Kills every group started with `own_group` whose leader is not reaped yet. Runs at exit; a
// program stopped by a signal calls it before it ends.
void end_started_process_groups();

// While it lives, every program run_process runs on this thread ends by `deadline` (or by the
// deadline of an enclosing scope, when that comes first): a scan step's tools end with the
// step's time budget.
class ToolDeadlineScope {
 public:
  explicit ToolDeadlineScope(ChildProcess::Clock::time_point deadline);
  ~ToolDeadlineScope();
  ToolDeadlineScope(const ToolDeadlineScope&) = delete;
  ToolDeadlineScope& operator=(const ToolDeadlineScope&) = delete;

 private:
  std::optional<ChildProcess::Clock::time_point> saved_;
};

// The deadline of the innermost ToolDeadlineScope of this thread; nullopt outside any.
std::optional<ChildProcess::Clock::time_point> thread_tool_deadline();

}  // namespace bw
