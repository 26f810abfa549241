#pragma once

#include <span>
#include <string_view>

#include "catalog/table_category.hpp"

namespace bw {

// Every category's row, in catalog order.
std::span<const CategoryRow> category_table();

// The row of a known id; an unknown id is a programming error and ends the process.
const CategoryRow& category_row(std::string_view id);

}  // namespace bw
