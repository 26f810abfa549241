// bw-bench invoke: runs a script of command calls, read from standard input one JSON object a
// line, through the command handler exactly as the window's shell does, and prints the replies
// and events one compact JSON object a line in the order they happen.
#include <stdio.h>
#include <atomic>
#include <chrono>
#include <condition_variable>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "bench_commands.hpp"
#include "commands/dispatch.hpp"
#include "commands/replies.hpp"
#include "invoke_script.hpp"
#include "runtime/memory_reuse.hpp"
#include "runtime/runtime.hpp"
#include "startup/startup_state.hpp"

namespace bw::bench {
namespace {

// Standard output, one whole line at a time whatever thread writes.
class ScriptOutput {
 public:
  void line(const std::string& text) {
    const std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

// Counts the calls not answered yet, so a script can wait for the quiet point.
class OpenCalls {
 public:
  void opened() {
    const std::lock_guard lock(mutex_);
    ++open_;
  }
  void answered() {
    {
      const std::lock_guard lock(mutex_);
      --open_;
    }
    changed_.notify_all();
  }
  // Waits until every call is answered and no job is registered. Only the script's reader
  // opens calls and it is the one waiting, so once the count is zero it stays zero; a job's
  // end is not signalled, so the registry is then looked at every few milliseconds.
  void wait_idle(const JobRegistry& jobs) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return open_ == 0; });
    }
    while (jobs.current_job_id()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t open_ = 0;
};

class ScriptReply : public ReplySink {
 public:
  ScriptReply(std::uint64_t id, ScriptOutput& output, OpenCalls& calls)
      : id_(id), output_(output), calls_(calls) {
    calls_.opened();
  }
  void resolve(std::string json_value) override {
    answer("{\"id\":" + std::to_string(id_) + ",\"ok\":" + json_value + "}");
  }
  void reject(std::string message) override {
    answer("{\"id\":" + std::to_string(id_) + ",\"err\":" + compact_json(message) + "}");
  }

 private:
  void answer(const std::string& text) {
    if (answered_.exchange(true)) {
      std::fprintf(stderr, "bw-bench invoke: call %llu answered a second time: %s\n",
                   static_cast<unsigned long long>(id_), text.c_str());
      return;
    }
    output_.line(text);
    calls_.answered();
  }

  std::uint64_t id_;
  ScriptOutput& output_;
  OpenCalls& calls_;
  std::atomic<bool> answered_{false};
};

class ScriptEvents : public EventEmitter {
 public:
  explicit ScriptEvents(ScriptOutput& output) : output_(output) {}
  void emit(std::string_view event_name, std::string json_payload) noexcept override {
    try {
      output_.line("{\"event\":" + compact_json(std::string(event_name)) +
                   ",\"payload\":" + json_payload + "}");
    } catch (...) {
      // An emitter's failures are ignored, as in the window.
    }
  }

 private:
  ScriptOutput& output_;
};

// Standard input a whole line at a time, through getline(3) and its one growing buffer: a call
// may carry megabytes of arguments.
class LineReader {
 public:
  explicit LineReader(std::FILE* input) : input_(input) {}
  ~LineReader() { std::free(buffer_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line feed; nullopt at the end of the input.
  std::optional<std::string_view> next() {
    const ssize_t length = ::getline(&buffer_, &capacity_, input_);
    if (length < 0) return std::nullopt;
    std::string_view line(buffer_, static_cast<std::size_t>(length));
    if (line.ends_with('\n')) line.remove_suffix(1);
    return line;
  }

 private:
  std::FILE* input_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

// The outputs outlive every task: the process ends through exit_process, never by unwinding.
struct Driver {
  ScriptOutput output;
  OpenCalls calls;
  CommandContext context;

  Driver()
      : context{load_startup_state(), std::make_shared<ScriptEvents>(output),
                std::make_shared<Runtime>()} {}

  void call(ScriptCall line) {
    auto reply = std::make_shared<ScriptReply>(line.id, output, calls);
    InvokeCall invoke{line.name, std::move(line.payload), reply};
    if (!handle_invoke(context, std::move(invoke))) {
      reply->reject(command_not_found_message(line.name));
    }
  }

  // Runs the script; false at the first line that is not one of the script's forms.
  bool run(std::FILE* input) {
    LineReader reader(input);
    std::size_t number = 0;
    while (const auto text = reader.next()) {
      ++number;
      if (is_blank_line(*text)) continue;
      auto line = parse_script_line(*text);
      if (!line) {
        std::fprintf(stderr, "bw-bench invoke: line %zu: %s\n", number, line.error().c_str());
        return false;
      }
      if (auto* one_call = std::get_if<ScriptCall>(&*line)) {
        call(std::move(*one_call));
      } else if (const auto* sleep = std::get_if<ScriptSleep>(&*line)) {
        std::this_thread::sleep_for(sleep->duration);
      } else {
        calls.wait_idle(*context.state->jobs);
      }
    }
    return true;
  }
};

}  // namespace

int run_invoke(std::span<char* const> args) {
  if (!args.empty()) {
    std::fputs("usage: bw-bench invoke < SCRIPT\n", stderr);
    return 2;
  }
  // As the application does at its start.
  keep_freed_memory_for_reuse();
  static Driver driver;
  const bool read_whole = driver.run(stdin);
  driver.calls.wait_idle(*driver.context.state->jobs);
  exit_process(read_whole ? 0 : 2);
}

}  // namespace bw::bench
