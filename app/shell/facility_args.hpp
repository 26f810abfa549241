#pragma once
// Reading a facility call's JSON arguments strictly: a wrong type is an error naming the key.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace bw {

// The arguments as an object (an empty text counts as {}); an error text otherwise.
std::expected<nlohmann::json, std::string> facility_args(std::string_view call,
                                                         std::string_view text);

// An optional member of the given type: absent or null gives nullopt; another type is an error.
std::expected<std::optional<std::string>, std::string> optional_string(const nlohmann::json& args,
                                                                       std::string_view key);
std::expected<std::optional<bool>, std::string> optional_bool(const nlohmann::json& args,
                                                              std::string_view key);

}  // namespace bw
