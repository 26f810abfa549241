/*
 * Holds the fixed catalog of 28 cleanup categories as a compile-time array of rows and lets the
 * rest of the engine read it. Each row carries an id, a display name, a tier, an explanatory text
 * and a factory, and the registry builds a category by calling that factory with the row itself.
 * Many rows share a templated factory, make_folder_cache_category or make_rule_category,
 * instantiated with a different path source, so a cache of that shape needs only a new row. The
 * table is read-only and lives for the whole run.
 */
#include "registry/category_table.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "android_installers/android_installers.hpp"
#include "app_leftovers/app_leftovers.hpp"
#include "catalog/rule_category.hpp"
#include "downloads/downloads_installers.hpp"
#include "error/fatal_error.hpp"
#include "large_files/large_files_category.hpp"
#include "package_caches/own_cache_categories.hpp"
#include "package_caches/package_caches.hpp"
#include "system_categories/system_categories.hpp"

namespace bw {
namespace {

// One-letter aliases keep each row short: S is Tier::safe, R is Tier::rebuildable and O is
// Tier::optional, so switching a row's alias changes only its tier.
constexpr Tier S = Tier::safe;
constexpr Tier R = Tier::rebuildable;
constexpr Tier O = Tier::optional;

// Catalog order.
constexpr std::array<CategoryRow, 28> kCategoryTable = {{
    {"user_caches", "User Caches", S, true, 60, "Apps recreate these caches on next launch.", false,
     make_user_caches_category},
    {"user_logs", "User Logs", S, true, 60, "Log files are recreated as apps run.", false,
     make_user_logs_category},
    {"pkg_npm", "npm Cache", S, true, 60, "Next npm install will re-download packages.", false,
     make_folder_cache_category<npm_cache_dir>},
    {"pkg_pnpm", "pnpm Store", S, true, 60, "pnpm will re-fetch packages on next install.", false,
     make_folder_cache_category<pnpm_store_dir>},
    {"pkg_pip", "pip Cache", S, true, 60, "pip will re-download wheels on next install.", false,
     make_folder_cache_category<pip_cache_dir>},
    {"pkg_uv", "uv Cache", S, true, 60, "uv will re-populate its cache on next use.", false,
     make_pkg_uv_category},
    {"pkg_brew", "Homebrew Cache", S, true, 60, "brew will re-download bottles as needed.", false,
     make_folder_cache_category<brew_cache_dir>},
    {"trash", "Trash", S, false, 60, "Empty Trash is a separate, explicit action.", true,
     make_trash_category},
    {"pkg_yarn", "Yarn Cache", S, true, 60,
     "Yarn will download missing packages on the next install.", false,
     make_rule_category<yarn_cache_paths>},
    {"pkg_bun", "Bun Cache", S, true, 60, "Bun will download missing packages on the next install.",
     false, make_rule_category<bun_cache_paths>},
    {"deno_cache", "Deno Cache", S, true, 60,
     "Deno will fetch and compile missing dependencies again.", false,
     make_rule_category<deno_cache_paths>},
    {"cargo_cache", "Cargo Cache", S, true, 60,
     "Cargo will download registry crates and Git dependencies again.", false,
     make_rule_category<cargo_cache_paths>},
    {"go_cache", "Go Build and Module Caches", S, true, 60,
     "Go will rebuild packages and download modules again.", false,
     make_rule_category<go_cache_paths>},
    {"maven_cache", "Maven Repository Cache", R, false, 60,
     "Maven will download project dependencies again. Review first if you publish artifacts "
     "only to your local repository.",
     false, make_rule_category<maven_cache_paths>},
    {"ivy_cache", "Ivy and SBT Caches", R, false, 60,
     "Ivy and SBT will download dependencies and rebuild compiler caches again.", false,
     make_rule_category<ivy_cache_paths>},
    {"composer_cache", "Composer Cache", S, true, 60, "Composer will download PHP packages again.",
     false, make_rule_category<composer_cache_paths>},
    {"nuget_cache", "NuGet Package Cache", S, true, 60,
     "NuGet will restore missing packages again.", false, make_rule_category<nuget_cache_paths>},
    {"swiftpm_cache", "Swift Package Manager Cache", S, true, 60,
     "Swift Package Manager will resolve and download dependencies again.", false,
     make_rule_category<swiftpm_cache_paths>},
    {"gradle", "Gradle Caches", R, false, 60, "Next Gradle build will re-download dependencies.",
     false, make_gradle_category},
    {"pkg_cocoapods", "CocoaPods Cache", R, false, 60, "pod install will re-fetch specs and pods.",
     false, make_pkg_cocoapods_category},
    {"xcode_derived", "Xcode DerivedData", R, false, 60,
     "Next Xcode build will regenerate DerivedData.", false, make_xcode_derived_category},
    {"ios_sim_unused", "Unused iOS Simulators", R, false, 60,
     "Unavailable simulators will be deleted via simctl.", false, make_ios_sim_unused_category},
    {"docker_unused", "Docker Unused", O, false, 60,
     "Unused images/containers/build cache only \u2014 never named volumes.", false,
     make_docker_unused_category},
    {"android_extra_avds", "Extra Android Emulators", O, false, 40,
     "Keeps your N most recent AVDs; others can be removed.", false,
     make_android_extra_avds_category},
    {"android_extra_images", "Unused Android System Images", O, false, 40,
     "System images not referenced by remaining AVDs.", false, make_android_extra_images_category},
    {"downloads_installers", "Old Downloads Installers", O, false, 60,
     "Old .dmg/.pkg in Downloads \u2014 review before cleaning.", false,
     make_downloads_installers_category},
    {"large_files", "Large & Old Files", O, false, 35,
     "Individual files \u2265 threshold or older than N days. Review carefully.", false,
     make_large_files_category},
    {"app_leftovers", "Application Support Files", O, false, 60,
     "Moves only the listed support, cache, preference, and log files. The installed "
     "application stays in place.",
     false, make_app_leftovers_category},
}};

}  // namespace

// The span views the static array directly, so the span and every row stay valid for the whole run
// and no copy is made. The array's size is written out as 28, and more initializers than that fail
// to compile, so the size must be raised along with any new row.
std::span<const CategoryRow> category_table() { return kCategoryTable; }

const CategoryRow& category_row(std::string_view id) {
  // A linear scan that compares ids byte for byte, which is cheap at this size. The first match
  // wins, so a second row with the same id could never be returned. For example, "trash" yields
  // the eighth row, while "Trash" matches nothing because the comparison is case-sensitive.
  const auto it = std::find_if(kCategoryTable.begin(), kCategoryTable.end(),
                               [&](const CategoryRow& row) { return row.id == id; });
  // fatal_error gets a message naming the id, such as "unknown category id Trash", so callers
  // never receive a missing row to test for.
  if (it == kCategoryTable.end()) fatal_error(fmt::format("unknown category id {}", id));
  return *it;
}

}  // namespace bw
