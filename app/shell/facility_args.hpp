#pragma once
// Reading a facility call's JSON arguments strictly: a wrong type is an error naming the key.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace bw {

// The most a facility call may carry. Its largest arguments are a message dialog's text and a
// chooser's list of file filters, a few kilobytes at most; anything larger is refused before it
// is read.
inline constexpr std::size_t kFacilityCallLimit = std::size_t{1} << 20;

// The arguments as an object (an empty text counts as {}), read strictly and nested at most as
// deep as every reader allows; an error text otherwise.
std::expected<nlohmann::ordered_json, std::string> facility_args(std::string_view call,
                                                                 std::string_view text);

// An optional member of the given type: absent or null gives nullopt; another type is an error.
std::expected<std::optional<std::string>, std::string> optional_string(
    const nlohmann::ordered_json& args, std::string_view key);
std::expected<std::optional<bool>, std::string> optional_bool(const nlohmann::ordered_json& args,
                                                              std::string_view key);

}  // namespace bw
