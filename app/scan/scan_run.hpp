#pragma once

#include <string>
#include <vector>

#include "catalog/cleanup_category.hpp"
#include "settings/settings.hpp"
#include "state/app_state.hpp"
#include "state/task_context.hpp"

namespace bw {

// True when the settings switch the category's tier on (dangerous only in expert mode).
bool tier_switched_on(const Settings& settings, Tier tier);

// The full scan of every category whose tier is on, several at a time, each within its time
// budget; ends with "scan:done" and finishes the job. Runs on the calling task.
void run_full_scan(const TaskContext& context, const std::string& job_id);

// The scan of one category with its events; replaces its catalog entry and drops its opened
// sub-items. Runs on the calling task.
void run_one_category_scan(const TaskContext& context, const std::string& job_id,
                           CategoryPtr category, std::vector<std::string> excluded);

}  // namespace bw
