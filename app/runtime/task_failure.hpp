#pragma once

#include <expected>
#include <string>

namespace bw {

// A task or blocking job that ended without a result: it threw, or it was abandoned before it
// could give one. `description` is a clear text for the page ("task failed: ...").
struct TaskFailure {
  std::string description;

  bool operator==(const TaskFailure&) const = default;
};

template <typename T>
using TaskResult = std::expected<T, TaskFailure>;

// Describes the exception being handled; call only inside a catch block.
TaskFailure describe_current_exception();

}  // namespace bw
