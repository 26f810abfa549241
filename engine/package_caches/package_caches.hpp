#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "catalog/table_category.hpp"

namespace bw {

// Where the package managers and language tools keep their download and build caches. Every
// call looks afresh (environment, the tool's own answer, default folders under the home
// folder); a step that fails just moves the search on, and nothing is remembered.

// Path rules of the rule-based caches: the category's cache folders, in order.
std::vector<std::filesystem::path> yarn_cache_paths();
std::vector<std::filesystem::path> bun_cache_paths();
std::vector<std::filesystem::path> deno_cache_paths();
std::vector<std::filesystem::path> cargo_cache_paths();
std::vector<std::filesystem::path> go_cache_paths();
std::vector<std::filesystem::path> maven_cache_paths();
std::vector<std::filesystem::path> ivy_cache_paths();
std::vector<std::filesystem::path> composer_cache_paths();
std::vector<std::filesystem::path> nuget_cache_paths();
std::vector<std::filesystem::path> swiftpm_cache_paths();

// The one cache folder of each package manager with a category of its own.
std::optional<std::filesystem::path> npm_cache_dir();
std::optional<std::filesystem::path> pnpm_store_dir();
std::optional<std::filesystem::path> pip_cache_dir();
std::optional<std::filesystem::path> uv_cache_dir();
std::optional<std::filesystem::path> brew_cache_dir();

// brew_cache_dir with another folder in place of the system-wide "/Library/Caches/Homebrew",
// so that the last step can be exercised without touching the machine's root.
std::optional<std::filesystem::path> brew_cache_dir_with_system_folder(
    const std::filesystem::path& system_folder);

// uv's cache category; the other package caches are rule and folder categories (see
// rule_category.hpp and own_cache_categories.hpp), and the two walked ones below.
CategoryPtr make_pkg_uv_category(const CategoryRow& row);

// CocoaPods' cache folder as one item, and Gradle's caches and daemon folders as one item each,
// each measured by a walk under kToolCacheWalkLimit.
CategoryPtr make_pkg_cocoapods_category(const CategoryRow& row);
CategoryPtr make_gradle_category(const CategoryRow& row);

}  // namespace bw
