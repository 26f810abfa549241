/*
 * Builds the compact JSON text of command replies. Each reply helper turns an engine failure into
 * its message and a success into JSON through compact_json. The exception is reply_item_page,
 * which writes its text by hand.
 */
#include "commands/replies.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace bw {

std::string compact_json(const nlohmann::ordered_json& value) {
  // -1 means no indentation and no newlines. With replace, invalid UTF-8 becomes the replacement
  // character instead of throwing.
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
  // Written straight into the text: building a JSON value per item costs more than the page.
  constexpr std::size_t kItemTextGuess = 512;
  // The raw strings keep the quotes unescaped. The result reads {"items":[...],"total":N}, with a
  // comma only between items.
  std::string text = R"({"items":[)";
  // Reserves about 512 bytes per item up front. A 1000-item page starts with 512,000 bytes and
  // rarely reallocates while items are appended.
  text.reserve(text.size() + result->items.size() * kItemTextGuess);
  for (std::size_t i = 0; i < result->items.size(); ++i) {
    if (i > 0) text += ',';
    append_catalog_item_json(text, result->items[i]);
  }
  text += R"(],"total":)";
  text += std::to_string(result->total);
  text += '}';
  return text;
}

}  // namespace bw
