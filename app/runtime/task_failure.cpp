/*
 * Turns the exception in flight into a TaskFailure by rethrowing it, with what() used for
 * std::exception types.
 */
#include "runtime/task_failure.hpp"

#include <exception>

namespace bw {

TaskFailure describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& error) {
    return TaskFailure{std::string("task failed: ") + error.what()};
  } catch (...) {
    return TaskFailure{"task failed: an unknown exception was thrown"};
  }
}

}  // namespace bw
