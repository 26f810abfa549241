#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace bw {

// The value of HOME as it is set; nothing when it is unset. Read on every call.
std::optional<std::string_view> home_variable();

// The home folder: the value of HOME taken as a path, "/" when HOME is unset (an empty value
// gives an empty path). Read on every call.
std::filesystem::path home_dir();

// The application's own data folder under the home folder.
std::filesystem::path app_support_dir();

}  // namespace bw
