#pragma once

#include <functional>

#include "catalog/table_category.hpp"
#include "time/utc_time.hpp"

namespace bw {

// Disk images and installer packages at the first level of Downloads, at least
// `downloads_age_days` old by modification time.
CategoryPtr make_downloads_installers_category(const CategoryRow& row);
// The same, with the wall clock the age is measured against.
CategoryPtr make_downloads_installers_category(const CategoryRow& row,
                                               std::function<UtcTime()> now);

}  // namespace bw
