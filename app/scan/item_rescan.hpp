#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "error/engine_error.hpp"
#include "state/app_state.hpp"

namespace bw {

// Measures one catalog item or sub-item again where its scan found it and updates its store;
// the reply value (item, category_id and the category's totals) or the error. The place the
// scan recorded is checked, never recorded again.
std::expected<nlohmann::ordered_json, EngineError> rescan_item_blocking(AppState& state,
                                                                        const std::string& id);

}  // namespace bw
