#pragma once
// Start-up milestones, for finding where a start's time goes (bench/startup-time --breakdown):
// with BRACKENWOLDE_STARTUP_TRACE set, each milestone writes "bw-startup MILESTONE[:DETAIL]
// EPOCH_MS" to standard error, on the clock of the page's performance.timeOrigin; without it
// nothing is written.

#include <string_view>

namespace bw {

void mark_startup(std::string_view milestone, std::string_view detail = {}) noexcept;

}  // namespace bw
