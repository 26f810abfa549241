#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "catalog/cleanup_category.hpp"
#include "error/engine_error.hpp"
#include "settings/settings.hpp"
#include "state/app_context.hpp"
#include "state/app_state.hpp"

namespace bw {

// True when the settings switch the category's tier on (dangerous only in expert mode).
bool tier_switched_on(const Settings& settings, Tier tier);

// The full scan of every category whose tier is on, several at a time, each within its time
// budget; ends with "scan:done" and finishes the job. Runs on the calling task.
void run_full_scan(const AppContext& context, const std::string& job_id);

// The scan of one category with its events; replaces its catalog entry and drops its opened
// sub-items. Runs on the calling task.
void run_one_category_scan(const AppContext& context, const std::string& job_id,
                           CategoryPtr category, std::vector<std::string> excluded);

// Measures one catalog item or sub-item again and updates its store; the reply value
// (item, category_id and the category's totals) or the error.
std::expected<nlohmann::ordered_json, EngineError> rescan_item_blocking(AppState& state,
                                                                        const std::string& id);

}  // namespace bw
