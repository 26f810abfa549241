/*
 * Asks installed package tools, in parallel and ahead of time, where their caches are, so
 * categories can read the answers instead of running each tool. The constructor keeps the
 * questions of the categories present whose program is found. It starts one thread per question
 * and publishes its state as the current one. tool_answer waits on a matching question in that
 * state, or runs the tool itself. The destructor unpublishes the state and stops the threads.
 */
#include "package_caches/asked_tools.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "catalog/scan_helpers.hpp"
#include "process/child_process.hpp"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

struct Question {
  std::string_view category_id;
  std::string_view program;
  std::vector<std::string> args;
};

// Every question a category may put to a tool, in the order the category asks them.
const std::vector<Question>& all_questions() {
  // Built once on first use. A category may ask several questions, such as pip3 and then pip, or
  // two questions to uv.
  static const std::vector<Question> questions = {
      {"pkg_pnpm", "pnpm", {"store", "path"}},   {"pkg_pip", "pip3", {"cache", "dir"}},
      {"pkg_pip", "pip", {"cache", "dir"}},      {"pkg_uv", "uv", {"cache", "dir"}},
      {"pkg_uv", "uv", {"cache", "size"}},       {"pkg_brew", "brew", {"--cache"}},
      {"pkg_yarn", "yarn", {"cache", "dir"}},    {"go_cache", "go", {"env", "GOCACHE"}},
      {"go_cache", "go", {"env", "GOMODCACHE"}},
  };
  return questions;
}

std::string question_text(std::string_view program, const std::vector<std::string>& args) {
  std::string text(program);
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

// One asked question: its answer once the tool has given it.
struct Asked {
  std::string program;
  std::vector<std::string> args;
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<std::string> answer;
  std::optional<std::chrono::milliseconds> answered_after;
};

}  // namespace

struct AskedTools::State {
  std::vector<std::unique_ptr<Asked>> asked;
  std::vector<std::jthread> askers;
};

namespace {

std::mutex current_mutex;
// The published state is shared so that a waiting tool_answer keeps it alive after its owner
// unpublishes it.
std::shared_ptr<AskedTools::State> current;

std::shared_ptr<AskedTools::State> current_state() {
  const std::lock_guard lock(current_mutex);
  return current;
}

}  // namespace

AskedTools::AskedTools(const std::vector<CategoryPtr>& categories)
    : state_(std::make_shared<State>()) {
  const auto start = Clock::now();
  for (const Question& question : all_questions()) {
    const bool kept = std::any_of(categories.begin(), categories.end(), [&](const auto& category) {
      return category->id() == question.category_id;
    });
    if (!kept || !find_tool(question.program)) continue;
    auto asked = std::make_unique<Asked>();
    asked->program = std::string(question.program);
    asked->args = question.args;
    state_->asked.push_back(std::move(asked));
  }
  for (const std::unique_ptr<Asked>& asked : state_->asked) {
    // The Asked sits behind a unique_ptr, so this reference stays valid. The shared start time
    // makes answered_after count from construction.
    state_->askers.emplace_back([&one = *asked, start](std::stop_token stop) {
      // The stop token serves as the tool's cancel test, so the destructor's request_stop can end
      // a run early.
      std::optional<std::string> answer =
          run_tool_capture(one.program, one.args, [&] { return stop.stop_requested(); });
      {
        const std::lock_guard lock(one.mutex);
        one.answer = std::move(answer);
        // The answer, the done flag and the time are set together under the mutex before
        // notifying, so a waiter that sees done also sees the answer.
        one.done = true;
        one.answered_after =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      }
      one.answered.notify_all();
    });
  }
  const std::lock_guard lock(current_mutex);
  current = state_;
}

AskedTools::~AskedTools() {
  {
    const std::lock_guard lock(current_mutex);
    if (current == state_) current.reset();
  }
  for (std::jthread& asker : state_->askers) asker.request_stop();
  // Clearing the jthreads joins them, so the destructor returns only once every run has ended and
  // each Asked is done.
  state_->askers.clear();
  // A late category may still be waiting: it finds every question answered or stopped.
}

std::vector<ToolQuestionTiming> AskedTools::timings() const {
  std::vector<ToolQuestionTiming> out;
  for (const std::unique_ptr<Asked>& asked : state_->asked) {
    const std::lock_guard lock(asked->mutex);
    out.push_back({question_text(asked->program, asked->args), asked->answered_after});
  }
  return out;
}

std::optional<std::string> tool_answer(std::string_view program,
                                       const std::vector<std::string>& args) {
  if (const std::shared_ptr<AskedTools::State> state = current_state()) {
    for (const std::unique_ptr<Asked>& asked : state->asked) {
      if (asked->program != program || asked->args != args) continue;
      std::unique_lock lock(asked->mutex);
      const auto ready = [&] { return asked->done; };
      // With a deadline set for this thread, the wait gives up at that deadline and returns
      // nullopt. Without one, it waits until the asker finishes.
      if (const auto deadline = thread_tool_deadline()) {
        if (!asked->answered.wait_until(lock, *deadline, ready)) return std::nullopt;
      } else {
        asked->answered.wait(lock, ready);
      }
      return asked->answer;
    }
  }
  // Reached when no state is published or no question matches; the tool is then run here on the
  // calling thread.
  return run_tool_capture(program, args);
}

}  // namespace bw
