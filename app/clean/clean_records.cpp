/*
 * Builds the JSON records of a clean and sends its events. The final result goes through
 * clean_result_json, each item's outcome through item_done_json and progress into a small object;
 * all three become text through the one compact serializer before an EventEmitter sends them or a
 * reply carries them. ordered_json keeps keys in the order they are set, so the text lists fields
 * as written here.
 */
#include "clean/clean_records.hpp"

#include <nlohmann/json.hpp>

#include "impact/impact_json.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

// An indent of -1 gives one line with no newlines. With ensure_ascii false, non-ASCII text stays
// as UTF-8. The replace handler puts U+FFFD in place of invalid UTF-8 in a string, such as a path,
// instead of throwing.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json clean_result_json(const CleanResult& result) {
  Json out = Json::object();
  out["requested_bytes"] = result.requested_bytes;
  out["freed_bytes"] = result.freed_bytes;
  out["files_moved"] = result.files_moved;
  out["skipped"] = Json::array();
  for (const SkipReason& skip : result.skipped) out["skipped"].push_back(skip_reason_json(skip));
  out["errors"] = result.errors;
  out["partly_cleaned"] = Json::array();
  for (const PartlyCleaned& part : result.partly_cleaned) {
    out["partly_cleaned"].push_back(partly_cleaned_json(part));
  }
  return out;
}

std::string serialize_clean_result(const CleanResult& result) {
  return compact(clean_result_json(result));
}

// A value in the outcome is the bytes freed; an error becomes "partly" when its partly flag is
// set, else "skipped".
Json item_done_json(std::string_view item_id, const ItemActionResult& outcome) {
  Json result = Json::object();
  if (outcome) {
    result["done"] = Json{{"bytes", *outcome}};
  } else if (outcome.error().partly) {
    // Removed in part: not a skip, since something is gone, nor a failure; the reason says why
    // the rest stayed.
    Json partly = Json::object();
    partly["bytes"] = outcome.error().freed_bytes;
    partly["files"] = outcome.error().files;
    partly["reason"] = outcome.error().reason;
    result["partly"] = std::move(partly);
  } else {
    result["skipped"] = Json{{"reason", outcome.error().reason}};
  }
  Json out = Json::object();
  out["item_id"] = item_id;
  out["result"] = std::move(result);
  return out;
}

void emit_clean_progress(EventEmitter& emitter, const CleanProgress& progress) {
  Json out = Json::object();
  out["item_id"] = progress.item_id;
  out["frac"] = progress.frac;
  out["bytes_done"] = progress.bytes_done;
  emitter.emit(kCleanProgressEvent, compact(out));
}

void emit_item_done(EventEmitter& emitter, std::string_view item_id,
                    const ItemActionResult& outcome) {
  emitter.emit(kCleanItemDoneEvent, compact(item_done_json(item_id, outcome)));
}

}  // namespace bw
