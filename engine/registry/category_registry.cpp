#include "registry/category_registry.hpp"

#include <array>

#include "android_installers/android_installers.hpp"
#include "app_leftovers/app_leftovers.hpp"
#include "large_files/large_files_category.hpp"
#include "package_caches/package_caches.hpp"
#include "system_categories/system_categories.hpp"

namespace bw {
namespace {

using CategoryFactory = CategoryPtr (*)();

// Catalog order: the row order of the category table.
constexpr std::array<CategoryFactory, 28> kFactories = {
    make_user_caches_category,
    make_user_logs_category,
    make_pkg_npm_category,
    make_pkg_pnpm_category,
    make_pkg_pip_category,
    make_pkg_uv_category,
    make_pkg_brew_category,
    make_trash_category,
    make_pkg_yarn_category,
    make_pkg_bun_category,
    make_deno_cache_category,
    make_cargo_cache_category,
    make_go_cache_category,
    make_maven_cache_category,
    make_ivy_cache_category,
    make_composer_cache_category,
    make_nuget_cache_category,
    make_swiftpm_cache_category,
    make_gradle_category,
    make_pkg_cocoapods_category,
    make_xcode_derived_category,
    make_ios_sim_unused_category,
    make_docker_unused_category,
    make_android_extra_avds_category,
    make_android_extra_images_category,
    make_downloads_installers_category,
    make_large_files_category,
    make_app_leftovers_category,
};

}  // namespace

std::vector<CategoryPtr> build_category_registry() {
  std::vector<CategoryPtr> registry;
  registry.reserve(kFactories.size());
  for (CategoryFactory make : kFactories) registry.push_back(make());
  return registry;
}

CategoryPtr find_category(std::string_view id) {
  return find_category_in(build_category_registry(), id);
}

CategoryPtr find_category_in(std::vector<CategoryPtr> categories, std::string_view id) {
  for (CategoryPtr& category : categories) {
    if (category->id() == id) return std::move(category);
  }
  return nullptr;
}

}  // namespace bw
