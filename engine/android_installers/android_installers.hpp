#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "catalog/table_category.hpp"
#include "time/utc_time.hpp"

namespace bw {

// The Android SDK folder: ANDROID_HOME, else ANDROID_SDK_ROOT (only when ANDROID_HOME is unset
// or not UTF-8), taken when it is a folder; otherwise the first existing default under the
// home folder.
std::optional<std::filesystem::path> android_sdk_root();

// Emulator devices beyond the `keep_android_avds` most recently modified ones.
CategoryPtr make_android_extra_avds_category(const CategoryRow& row);

// System images in the SDK that no emulator device refers to.
CategoryPtr make_android_extra_images_category(const CategoryRow& row);

// Disk images and installer packages at the first level of Downloads, at least
// `downloads_age_days` old by modification time.
CategoryPtr make_downloads_installers_category(const CategoryRow& row);
// The same, with the wall clock the age is measured against.
CategoryPtr make_downloads_installers_category(const CategoryRow& row,
                                               std::function<UtcTime()> now);

}  // namespace bw
