#pragma once

#include <string_view>
#include <vector>

#include "catalog/cleanup_category.hpp"

namespace bw {

// A fresh object for every category, in catalog order. Building does no work: no file is read
// and no tool is run until is_available and scan are asked.
std::vector<CategoryPtr> build_category_registry();

// The category whose id equals `id` byte for byte, from a fresh registry; nullptr when none.
CategoryPtr find_category(std::string_view id);

// The same among the given categories (consumed).
CategoryPtr find_category_in(std::vector<CategoryPtr> categories, std::string_view id);

}  // namespace bw
