#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalog/catalog_item.hpp"

namespace bw {

struct CategoryRow;

// Reclaimable bytes per kind, as the container engine's disk report gives them.
struct DockerReclaimable {
  std::uint64_t containers = 0;
  std::uint64_t images = 0;
  std::uint64_t build_cache = 0;

  bool operator==(const DockerReclaimable&) const = default;
};

// A size as the engine prints it ("1.2GB (45%)", "512B", "3MiB"): the first word, a decimal
// number with an optional unit suffix. Unreadable text is 0; sizes saturate, never wrap.
std::uint64_t parse_docker_size_text(std::string_view text);

// The report, one JSON object per line. Lines that are not JSON and unknown types (volumes)
// are ignored; a later line of a type replaces an earlier one.
DockerReclaimable parse_docker_df_output(std::string_view output);

// One prune item of `row` per non-zero amount: containers, images, build cache.
std::vector<CatalogItem> docker_prune_items(const CategoryRow& row,
                                            const DockerReclaimable& reclaimable);

}  // namespace bw
