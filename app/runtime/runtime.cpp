/*
 * Builds the run time's two pools, the blocking one with no core threads so that its idle threads
 * all leave after the keep-alive, and ends the process at once.
 */
#include "runtime/runtime.hpp"

#include <cstdio>
#include <cstdlib>

namespace bw {

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : tasks_(options.task_workers, std::chrono::milliseconds(10'000)),
      blocking_(0, options.blocking_keep_alive) {}

void exit_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace bw
