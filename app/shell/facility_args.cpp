/*
 * Turns the raw argument text of a facility call into a JSON object, then reads typed optional
 * members from it. Every wrong shape becomes an error text for the page rather than an exception.
 */
#include "shell/facility_args.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <utility>

#include "storage/json_file.hpp"

namespace bw {
namespace {

std::string wrong_type(std::string_view key, std::string_view expected) {
  return fmt::format("invalid argument `{}`: expected {}", key, expected);
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> facility_args(std::string_view call,
                                                                 std::string_view text) {
  // An empty text stands for a call with no arguments, so operations that need none can be sent
  // without a body.
  if (text.empty()) return nlohmann::ordered_json::object();
  // The size is checked before parsing, so an oversized text is never read; a text of exactly the
  // limit still passes.
  if (text.size() > kFacilityCallLimit) {
    return std::unexpected(fmt::format("the call of {} is too large: {} bytes, at most {}", call,
                                       text.size(), kFacilityCallLimit));
  }
  auto args = parse_json_strict(text);
  // Valid JSON that is not an object, such as an array, gets the same refusal as text that does
  // not parse.
  if (!args || !args->is_object()) {
    return std::unexpected(fmt::format("{} takes an object of arguments", call));
  }
  return std::move(*args);
}

std::expected<std::optional<std::string>, std::string> optional_string(
    const nlohmann::ordered_json& args, std::string_view key) {
  auto found = args.find(key);
  // Null reads like absence, so {"title": null} gives nullopt rather than an error.
  if (found == args.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) return std::unexpected(wrong_type(key, "a string"));
  return found->get<std::string>();
}

std::expected<std::optional<bool>, std::string> optional_bool(const nlohmann::ordered_json& args,
                                                              std::string_view key) {
  auto found = args.find(key);
  if (found == args.end() || found->is_null()) return std::nullopt;
  if (!found->is_boolean()) return std::unexpected(wrong_type(key, "true or false"));
  return found->get<bool>();
}

}  // namespace bw
