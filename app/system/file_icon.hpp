#pragma once
// The file icon the page shows beside an item: a PNG data URL.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error/engine_error.hpp"

namespace bw {

inline constexpr std::uint32_t kDefaultIconSize = 64;
inline constexpr std::string_view kIconGoneText = "This file is no longer available";

// The icon's edge in pixels: `size` clamped to 32..128, 64 when not given.
std::uint32_t icon_edge(std::optional<std::uint32_t> size);

// "data:image/png;base64," and the PNG, or the failure text; a path holding a NUL names nothing
// on disk.
std::expected<std::string, EngineError> file_icon_data_url(const std::filesystem::path& path,
                                                           std::optional<std::uint32_t> size);

// The text for a background job that did not complete.
EngineError icon_job_failure(std::string_view description);

}  // namespace bw
