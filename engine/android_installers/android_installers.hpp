#pragma once

#include <filesystem>
#include <optional>

#include "catalog/table_category.hpp"

namespace bw {

// The Android SDK folder: ANDROID_HOME, else ANDROID_SDK_ROOT (only when ANDROID_HOME is unset
// or not UTF-8), taken when it is a folder; otherwise the first existing default under the
// home folder.
std::optional<std::filesystem::path> android_sdk_root();

// Emulator devices beyond the `keep_android_avds` most recently modified ones.
CategoryPtr make_android_extra_avds_category(const CategoryRow& row);

// System images in the SDK that no emulator device refers to.
CategoryPtr make_android_extra_images_category(const CategoryRow& row);

}  // namespace bw
