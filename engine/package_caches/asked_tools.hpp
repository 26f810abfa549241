#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/cleanup_category.hpp"

namespace bw {

// One question put to a tool, and when its answer came (since the questions were asked).
struct ToolQuestionTiming {
  std::string question;  // the program and its arguments, joined by spaces
  std::optional<std::chrono::milliseconds> answered_after;
};

// The tools a scan's package-cache categories may ask for their folders, asked all at once as the
// scan starts, each on a thread of its own, so that no category waits for one tool after another.
// While the object lives, tool_answer() takes their answers; the categories still decide, in
// their own order, which answer counts. Dropping it stops every tool that has not answered yet:
// an answer nobody took is not waited for, and no tool asked here outlives the scan.
class AskedTools {
 public:
  explicit AskedTools(const std::vector<CategoryPtr>& categories);
  ~AskedTools();
  AskedTools(const AskedTools&) = delete;
  AskedTools& operator=(const AskedTools&) = delete;

  // Each question asked, in the order asked, with when its answer came so far.
  std::vector<ToolQuestionTiming> timings() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A tool's trimmed answer, as run_tool_capture gives it: the answer of the scan's asked tools
// when this question is among them (waited for no longer than the thread's tool deadline),
// otherwise the tool run now.
std::optional<std::string> tool_answer(std::string_view program,
                                       const std::vector<std::string>& args);

}  // namespace bw
