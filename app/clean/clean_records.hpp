#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "clean/item_action.hpp"
#include "impact/records.hpp"
#include "platform/shell_bridge.hpp"

namespace bw {

// The outcome of a clean (the payload of "clean:done") or of emptying the Trash.
struct CleanResult {
  std::uint64_t requested_bytes = 0;
  std::uint64_t freed_bytes = 0;
  std::uint64_t files_moved = 0;              // partly cleaned items count the files that went
  std::vector<SkipReason> skipped;            // in processing order; nothing of them went
  std::vector<std::string> errors;            // always empty; part of the record's form
  std::vector<PartlyCleaned> partly_cleaned;  // in processing order; their bytes count as freed
};

// The payload of "clean:progress".
struct CleanProgress {
  std::string item_id;  // "" for the last event
  double frac = 0;
  std::uint64_t bytes_done = 0;
};

inline constexpr std::string_view kCleanProgressEvent = "clean:progress";
inline constexpr std::string_view kCleanItemDoneEvent = "clean:item_done";
inline constexpr std::string_view kCleanDoneEvent = "clean:done";

nlohmann::ordered_json clean_result_json(const CleanResult& result);
// The compact JSON text of the result, as replies and events carry it.
std::string serialize_clean_result(const CleanResult& result);

// {"item_id", "result": {"done": {"bytes"}}, {"partly": {"bytes", "files", "reason"}} for an
// item removed in part, or {"skipped": {"reason"}}}.
nlohmann::ordered_json item_done_json(std::string_view item_id, const ItemActionResult& outcome);

// Send the events; a failure to deliver is ignored by the emitter.
void emit_clean_progress(EventEmitter& emitter, const CleanProgress& progress);
void emit_item_done(EventEmitter& emitter, std::string_view item_id,
                    const ItemActionResult& outcome);

}  // namespace bw
