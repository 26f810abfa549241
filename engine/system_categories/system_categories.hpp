#pragma once

#include "catalog/table_category.hpp"

namespace bw {

// The system and developer-tool categories. Each call builds a fresh object that holds no state.
CategoryPtr make_user_caches_category(const CategoryRow& row);
CategoryPtr make_user_logs_category(const CategoryRow& row);
CategoryPtr make_trash_category(const CategoryRow& row);
CategoryPtr make_xcode_derived_category(const CategoryRow& row);
CategoryPtr make_ios_sim_unused_category(const CategoryRow& row);
CategoryPtr make_docker_unused_category(const CategoryRow& row);

}  // namespace bw
