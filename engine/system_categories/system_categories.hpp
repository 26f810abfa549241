#pragma once

#include "catalog/cleanup_category.hpp"

namespace bw {

// The system and developer-tool categories. Each call builds a fresh object that holds no state.
CategoryPtr make_user_caches_category();
CategoryPtr make_user_logs_category();
CategoryPtr make_trash_category();
CategoryPtr make_gradle_category();
CategoryPtr make_pkg_cocoapods_category();
CategoryPtr make_xcode_derived_category();
CategoryPtr make_ios_sim_unused_category();
CategoryPtr make_docker_unused_category();

}  // namespace bw
