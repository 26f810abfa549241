#include "commands/replies.hpp"

#include <utility>

namespace bw {

std::string compact_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CommandResult reply_json(std::expected<nlohmann::ordered_json, EngineError> result) {
  if (!result) return std::unexpected(result.error().message());
  return compact_json(*result);
}

CommandResult reply_job_started(std::expected<std::string, EngineError> result) {
  if (!result) return std::unexpected(result.error().message());
  nlohmann::ordered_json reply;
  reply["job_id"] = std::move(*result);
  return compact_json(reply);
}

std::string serialize_ok(bool ok) {
  nlohmann::ordered_json reply;
  reply["ok"] = ok;
  return compact_json(reply);
}

CommandResult reply_ok(std::expected<bool, EngineError> result) {
  if (!result) return std::unexpected(result.error().message());
  return serialize_ok(*result);
}

CommandResult reply_item_page(std::expected<ItemPage, EngineError> result) {
  if (!result) return std::unexpected(result.error().message());
  nlohmann::ordered_json reply;
  auto& items = reply["items"] = nlohmann::ordered_json::array();
  items.get_ref<nlohmann::ordered_json::array_t&>().reserve(result->items.size());
  for (const auto& item : result->items) items.push_back(catalog_item_json(item));
  reply["total"] = result->total;
  return compact_json(reply);
}

}  // namespace bw
