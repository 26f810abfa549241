#include "shell/js_string.hpp"

#include <glib.h>

#include <memory>

#include <nlohmann/json.hpp>

namespace bw {

std::optional<std::string> js_string_text(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
  // The engine's own JSON writer keeps every UTF-16 unit: NULs and lone surrogates become
  // escapes, where its UTF-8 conversion would stop at either.
  const std::unique_ptr<char, decltype(&g_free)> json(jsc_value_to_json(value, 0), &g_free);
  if (!json) return std::nullopt;
  const auto parsed = nlohmann::json::parse(json.get(), nullptr, false);
  if (parsed.is_string()) return parsed.get<std::string>();
  return std::string(json.get());
}

}  // namespace bw
