#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "clean/item_action.hpp"
#include "error/engine_error.hpp"
#include "platform/shell_bridge.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace bw {

// What run_clean hands to the clean task; owned by the task.
struct CleanTask {
  std::vector<CatalogItem> items;  // request order
  std::uint64_t requested_bytes = 0;
  std::shared_ptr<AppState> state;
  std::string job_id;
  std::unordered_map<std::string, std::string> display_names;
  bool permanent = false;
  std::shared_ptr<EventEmitter> emitter;
};

// The preview of a selection: totals, breakdown and warnings in one pass, and a confirm token
// for 300 seconds. The reply value or the resolution or excluded-folder error.
std::expected<nlohmann::ordered_json, EngineError> preview_clean(
    AppState& state, const std::vector<std::string>& ids);

// Checks mode, selection, excluded folders, token and job slot in this order, then starts the
// clean task on `runtime`; the new job's id.
std::expected<std::string, EngineError> start_clean(const std::shared_ptr<AppState>& state,
                                                    const std::shared_ptr<EventEmitter>& emitter,
                                                    Runtime& runtime,
                                                    const std::vector<std::string>& ids,
                                                    const std::string& mode,
                                                    const std::string& confirm_token);

// The clean task body: every item in clean order with its events, then history, statistics,
// the last progress event, "clean:done" and the end of the job.
void run_clean_task(CleanTask task);

}  // namespace bw
