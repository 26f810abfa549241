#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "commands/command_context.hpp"
#include "error/engine_error.hpp"
#include "state/item_listing.hpp"

namespace bw {

// The reply writers shared by the commands. Each answers the record as compact JSON, or the
// engine error's message.

// {"job_id": ID}
CommandResult reply_job_started(std::expected<std::string, EngineError> result);

// {"ok": true}; a failure is its message, never {"ok": false}.
CommandResult reply_ok(std::expected<bool, EngineError> result);
std::string serialize_ok(bool ok);

// {"items": [...], "total": N}
CommandResult reply_item_page(std::expected<ItemPage, EngineError> result);

// Any other record, already built as JSON.
CommandResult reply_json(std::expected<nlohmann::ordered_json, EngineError> result);

// Compact JSON text of a value, with invalid UTF-8 replaced.
std::string compact_json(const nlohmann::ordered_json& value);

}  // namespace bw
