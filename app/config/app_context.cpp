/*
 * Assembles the app's runtime context from build-time generated constants: the configuration, the
 * asset table, the icon pixels, the package record with its parsed version, and the main window's
 * permission table. The version constant is parsed first, and the process aborts if it does not
 * parse.
 */
#include "config/app_context.hpp"

#include <cstdlib>

#include "config/app_version.hpp"
#include "config/generated_context.hpp"

namespace bw {

AppContext build_app_context() {
  namespace g = generated;
  // Parsed so the package record carries a structured version; the config keeps kAppVersion as
  // text.
  auto version = parse_semantic_version(kAppVersion);
  if (!version) {
    // Only a corrupted build gets here: the version is a constant.
    std::abort();
  }
  // The bundle icon list is copied from the generated range. The updater fields are copied into
  // owned strings.
  AppConfig config{
      .product_name = g::kProductName,
      .version = kAppVersion,
      .identifier = g::kIdentifier,
      .window = g::kWindow,
      .security = {.csp = g::kCsp, .style_nonce_placeholder = g::kStyleNoncePlaceholder},
      .frontend_dist = g::kFrontendDist,
      .dev_url = g::kDevUrl,
      .bundle = {.icons = {g::kBundleIconList.begin(), g::kBundleIconList.end()},
                 .minimum_system_version = g::kMinimumSystemVersion},
      .updater = {.endpoint = std::string(g::kUpdaterEndpoint),
                  .endpoint_path = std::string(g::kUpdaterEndpointPath),
                  .pubkey = std::string(g::kUpdaterPubkey)},
  };
  // The asset and permission tables view the generated arrays through spans sized by their count
  // constants, so each count must match its array.
  return AppContext{
      .config = std::move(config),
      .assets = AssetTable(std::span<const AssetEntry>(g::kAssets, g::kAssetCount)),
      .icon_rgba = g::kIconRgba,
      .package = {.name = g::kPackageName,
                  .version = std::move(*version),
                  .description = g::kPackageDescription},
      .permissions = PermissionTable(
          g::kWindowLabel,
          std::span<const FacilityPermission>(g::kMainPermissions, g::kMainPermissionCount)),
  };
}

}  // namespace bw
