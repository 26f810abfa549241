#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

// A file with several names, some of them met in the Trash.
struct TrashLinkedFile {
  std::uint64_t bytes = 0;           // its allocated size
  bool every_name_inside = false;    // all its names are in the entries walked: emptying frees it
  std::vector<std::size_t> entries;  // the entries holding a name of it, ascending, each once
};

struct TrashLinks {
  std::vector<TrashLinkedFile> files;
  bool cut_short = false;  // the limit or a stop ended the walk: some names were not met
};

// Walks the entries `names[i]` of `folder` for which `walked[i]` is set (hidden names
// included, never leaving the folder's file system) and finds the files other than folders
// with more than one name, telling for each which entries hold its names and whether every
// one of its names was met.
TrashLinks find_trash_links(const std::filesystem::path& folder,
                            const std::vector<std::string>& names, const std::vector<bool>& walked,
                            std::chrono::steady_clock::time_point deadline, std::stop_token stop);

}  // namespace bw
