#pragma once
// The configuration the shell needs at start-up, built into the executable from the data files
// beside this header and from the built front end. Nothing here is read from disk or changed
// while the application runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.hpp"
#include "config/permission_table.hpp"

namespace bw {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty for a release

  auto operator<=>(const SemanticVersion&) const = default;
};

// "1.2.3" or "1.2.3-rc.1" (build metadata after "+" is ignored); nullopt for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);
// Orders as semantic versioning does: a pre-release sorts before its release.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
};

struct WindowConfig {
  std::string_view label;
  std::string_view url;
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  Rgba background;
  bool resizable = true;
  bool decorated = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys = false;
  bool javascript_disabled = false;
  bool drag_drop = true;
  bool link_preview = true;
  bool autofill = true;
  bool incognito = false;
};

struct SecurityConfig {
  std::string_view csp;
  std::string_view style_nonce_placeholder;
};

struct UpdaterConfig {
  // The base address followed by the path with its {{target}}, {{arch}} and
  // {{current_version}} placeholders.
  std::string endpoint;
  // The path alone, for a program that is given another base address for automation.
  std::string endpoint_path;
  // Base64 of the two-line minisign public-key file.
  std::string pubkey;
};

struct BundleConfig {
  std::vector<std::string_view> icons;
  std::string_view minimum_system_version;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  WindowConfig window;
  SecurityConfig security;
  std::string_view frontend_dist;
  std::string_view dev_url;
  BundleConfig bundle;
  UpdaterConfig updater;
};

struct PackageInfo {
  std::string_view name;
  SemanticVersion version;
  std::string_view description;
};

inline constexpr std::size_t kIconSide = 32;
inline constexpr std::size_t kIconRgbaBytes = kIconSide * kIconSide * 4;

struct AppContext {
  AppConfig config;
  AssetTable assets;
  std::span<const std::uint8_t, kIconRgbaBytes> icon_rgba;
  PackageInfo package;
  PermissionTable permissions;
};

// Assembles the compiled-in context. Never fails on the data it was built from.
AppContext build_app_context();

}  // namespace bw
