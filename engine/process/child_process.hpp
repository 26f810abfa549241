#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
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
};

struct ExitStatus {
  std::optional<int> code;    // set when the program ended normally
  std::optional<int> signal;  // set when a signal ended it
  bool success() const { return code == 0; }
};

// A started program. Errors are errno values. Dropping an unreaped child kills and reaps it,
// so no zombie is left behind.
class ChildProcess {
 public:
  static std::expected<ChildProcess, int> spawn(const ProcessSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  // Never blocks: takes in what output is waiting and reaps the child if it has ended.
  // Returns nullopt while it runs.
  std::expected<std::optional<ExitStatus>, int> try_wait();

  // Reads the captured output to its end, then reaps the child (interrupted waits repeated).
  std::expected<ExitStatus, int> wait();

  // Sends SIGKILL unless the child is known to have ended; a failure to send is ignored.
  void kill();

  // Reaps the child without reading further output (after kill: a grandchild may still hold
  // the pipes open). Closes the pipes.
  std::expected<ExitStatus, int> reap();

  std::string take_stdout() { return std::move(stdout_text_); }
  std::string take_stderr() { return std::move(stderr_text_); }

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  void drain(bool to_end);
  std::expected<ExitStatus, int> wait_for_exit();
  void close_pipes();

  int pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::optional<ExitStatus> status_;
  std::string stdout_text_;
  std::string stderr_text_;
};

struct ProcessOutput {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
  bool timed_out = false;  // the limit passed: the child was killed
};

// Runs a program to its end, or until `time_limit` passes (then it is killed and reaped).
// Fails only when the program cannot be started or reaped.
std::expected<ProcessOutput, int> run_process(
    const ProcessSpec& spec, std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace bw
