/*
 * Counts, per file, the names a measurement met, so that files still named elsewhere stay out of
 * what a removal frees.
 */
#include "sizing/link_tally.hpp"

#include "support/saturating.hpp"

namespace bw {

bool LinkTally::note(const EntryStat& st, bool kept) {
  auto [it, first] = files_.try_emplace(FileKey{st.device, st.inode});
  File& file = it->second;
  if (first) {
    file.links = st.links;
    file.bytes = allocated_size(st.blocks, st.size);
  }
  ++file.seen;
  file.kept = file.kept || kept;
  return first;
}

std::uint64_t LinkTally::linked_from_elsewhere() const {
  std::uint64_t linked = 0;
  for (const auto& [key, file] : files_) {
    // A file with 3 links met twice keeps a name elsewhere; one met in a kept place is counted
    // there instead.
    if (!file.kept && file.seen < file.links) {
      linked = sat_add(linked, file.bytes);
    }
  }
  return linked;
}

}  // namespace bw
