/*
 * Writes one timestamped start-up milestone line to standard error, and only when the trace
 * variable is set.
 */
#include "shell/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bw {

void mark_startup(std::string_view milestone, std::string_view detail) noexcept {
  // Read once, on the first call; setting or clearing the variable later changes nothing.
  static const bool enabled = std::getenv("BRACKENWOLDE_STARTUP_TRACE") != nullptr;
  if (!enabled) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::fprintf(stderr, "bw-startup %.*s%s%.*s %.3f\n", static_cast<int>(milestone.size()),
               milestone.data(), detail.empty() ? "" : ":", static_cast<int>(detail.size()),
               detail.data(), std::chrono::duration<double, std::milli>(now).count());
}

}  // namespace bw
