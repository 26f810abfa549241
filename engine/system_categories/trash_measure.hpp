#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bw {

struct TrashTotals {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;  // at least one for every entry
  bool cut_short = false;   // time ran out before every entry was measured
};

struct TrashEntrySize {
  std::uint64_t bytes = 0;
  std::uint64_t files = 1;
};

struct TrashEntrySizes {
  std::vector<TrashEntrySize> sizes;  // one for each name, in the order given
  bool cut_short = false;             // time ran out before every entry was measured
};

// The entries `names` of `folder`, measured as measure_trash_entries measures them.
TrashEntrySizes measure_trash_entry_sizes(const std::filesystem::path& folder,
                                          const std::vector<std::string>& names,
                                          std::chrono::nanoseconds whole_limit,
                                          std::chrono::nanoseconds entry_limit);

// The entries of the Trash folder measured as du_size measures each one (du for folders, the
// allocated size of files, at least one file an entry), but with one du over many entries at
// once and several such runs side by side. A run that fails is split until the entries du
// cannot measure are found, and those fall back as du_size does. `whole_limit` bounds the whole
// measure; an entry measured on its own also gets at most `entry_limit`. Entries not measured in
// time add no bytes, still one file each, and set `cut_short`. Nothing when the folder cannot
// be listed (a link in its place included).
std::optional<TrashTotals> measure_trash_entries(const std::filesystem::path& trash,
                                                 std::chrono::nanoseconds whole_limit,
                                                 std::chrono::nanoseconds entry_limit);

}  // namespace bw
