/*
 * Reads a JavaScript string into UTF-8: the engine writes it as JSON, and that spelling is then
 * parsed back.
 */
#include "shell/js_string.hpp"

#include <glib.h>

#include <memory>

#include <nlohmann/json.hpp>

namespace bw {

std::optional<std::string> js_string_text(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
  const std::unique_ptr<char, decltype(&g_free)> json(jsc_value_to_json(value, 0), &g_free);
  if (!json) return std::nullopt;
  return string_from_json_spelling(json.get());
}

std::string string_from_json_spelling(std::string_view json) {
  // The parse does not throw; a spelling that is not a valid JSON string comes back unchanged.
  const auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_string()) return parsed.get<std::string>();
  return std::string(json);
}

}  // namespace bw
