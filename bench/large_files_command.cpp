/*
 * Times one scan of the large-files category taken from the registry, and prints its item count,
 * whether the scan was partial, and the elapsed milliseconds.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bench_commands.hpp"
#include "large_files/large_files_category.hpp"
#include "registry/category_registry.hpp"

namespace bw::bench {

// Runs the large-and-old-files category on HOME as a scan would, with the default settings.
int run_large_files(std::span<char* const> args) {
  if (!args.empty()) {
    std::fputs("usage: bw-bench large-files\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const CategoryPtr category = find_category("large_files");
  const std::size_t items = category->scan().size();
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);

  nlohmann::ordered_json out;
  out["items"] = items;
  out["partial"] = category->was_partial();
  // This rounds to three decimals, e.g. 12.34567 ms becomes 12346 / 1000 = 12.346.
  out["ms"] = std::round(ms.count() * 1000) / 1000;
  std::puts(out.dump().c_str());
  return 0;
}

}  // namespace bw::bench
