#pragma once

#include <memory>

#include "state/app_state.hpp"

namespace bw {

class EventEmitter;
class Runtime;

// The shared state with the two services that long work runs on: the channel of events to the
// page and the async run time. Copy it into a task to keep the three alive while the task runs.
struct TaskContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<EventEmitter> events;
  std::shared_ptr<Runtime> runtime;
};

}  // namespace bw
