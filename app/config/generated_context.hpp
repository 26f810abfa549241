#pragma once
// The constants that generate_context.py writes from the configuration files and the built
// front end; build_app_context() assembles them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/app_context.hpp"

namespace bw::generated {

extern const AssetEntry kAssets[];
extern const std::size_t kAssetCount;
extern const std::span<const std::uint8_t, kIconRgbaBytes> kIconRgba;
extern const FacilityPermission kMainPermissions[];
extern const std::size_t kMainPermissionCount;
extern const std::string_view kProductName, kIdentifier, kPackageName, kPackageDescription,
    kWindowLabel, kWindowUrl, kWindowTitle, kCsp, kStyleNoncePlaceholder, kFrontendDist, kDevUrl,
    kMinimumSystemVersion, kUpdaterEndpoint, kUpdaterEndpointPath, kUpdaterPubkey;
extern const std::span<const std::string_view> kBundleIconList;
extern const WindowConfig kWindow;

}  // namespace bw::generated
