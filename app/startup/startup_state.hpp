#pragma once
// The first start-up steps, which need no window: the stored settings, the engine's copy of
// them and the shared state the commands reach.

#include <memory>

#include "state/app_state.hpp"

namespace bw {

// Reads settings.json (any fault gives the defaults, silently; the file is never rewritten),
// installs a copy as the engine's settings and returns a fresh AppState holding them.
std::shared_ptr<AppState> load_startup_state();

}  // namespace bw
