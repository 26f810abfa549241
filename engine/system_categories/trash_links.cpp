#include "system_categories/trash_links.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "sizing/path_size.hpp"
#include "walk/dir_walker.hpp"

namespace bw {
namespace {

// How many entries are counted between two looks at the clock and the stop.
constexpr std::size_t kEntriesPerCheck = 256;

struct FileKey {
  dev_t device;
  ino_t inode;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(key.inode) *
                                          0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(key.device));
  }
};

struct NamesMet {
  nlink_t links = 0;
  nlink_t seen = 0;
  std::uint64_t bytes = 0;
  std::vector<std::size_t> entries;
};

class LinkCounter {
 public:
  LinkCounter(const std::filesystem::path& folder, const std::vector<std::string>& names,
              const std::vector<bool>& walked)
      : root_(folder.native()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (walked[i]) entry_of_name_.emplace(names[i], i);
    }
  }

  bool walks(std::string_view name) const { return entry_of_name_.contains(name); }

  void count(const WalkItem& item) {
    if (item.kind != WalkItem::Kind::entry || item.error != 0 || item.is_root()) return;
    if (item.stat.is_dir() || item.stat.links < 2) return;
    const auto entry = entry_of(item);
    if (!entry) return;
    auto [it, first] = files_.try_emplace(FileKey{item.stat.device, item.stat.inode});
    NamesMet& file = it->second;
    if (first) {
      file.links = item.stat.links;
      file.bytes = allocated_size(item.stat.blocks, item.stat.size);
    }
    ++file.seen;
    if (std::find(file.entries.begin(), file.entries.end(), *entry) == file.entries.end()) {
      file.entries.push_back(*entry);
    }
  }

  std::vector<TrashLinkedFile> files() {
    std::vector<TrashLinkedFile> out;
    out.reserve(files_.size());
    for (auto& [key, file] : files_) {
      std::sort(file.entries.begin(), file.entries.end());
      out.push_back({file.bytes, file.seen >= file.links, std::move(file.entries)});
    }
    return out;
  }

 private:
  // The entry of the Trash an item lies in: its own name at depth 1, else the first component
  // of its folder below the root.
  std::optional<std::size_t> entry_of(const WalkItem& item) const {
    std::string_view name = item.name;
    if (item.depth > 1) {
      std::string_view below = item.parent.substr(std::min(root_.size(), item.parent.size()));
      while (below.starts_with('/')) below.remove_prefix(1);
      name = below.substr(0, below.find('/'));
    }
    const auto it = entry_of_name_.find(name);
    if (it == entry_of_name_.end()) return std::nullopt;
    return it->second;
  }

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };

  std::string root_;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> entry_of_name_;
  std::unordered_map<FileKey, NamesMet, FileKeyHash> files_;
};

}  // namespace

TrashLinks find_trash_links(const std::filesystem::path& folder,
                            const std::vector<std::string>& names, const std::vector<bool>& walked,
                            std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  TrashLinks links;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return links;
  LinkCounter counter(folder, names, walked);
  const dev_t device = st.st_dev;
  const auto kept = [&counter, device](const WalkItem& entry) {
    if (entry.depth == 1 && !counter.walks(entry.name)) return false;
    return entry.error != 0 || !entry.stat.leaves(device);
  };
  {
    DirWalk walk(folder.native(), kept, {}, HiddenNames::visited);
    std::deque<WalkBatch> batches;
    std::size_t counted = 0;
    while (walk.next(batches)) {
      for (const WalkBatch& batch : batches) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
          if (++counted % kEntriesPerCheck == 0 &&
              (stop.stop_requested() || std::chrono::steady_clock::now() > deadline)) {
            links.cut_short = true;
            links.files = counter.files();
            return links;
          }
          counter.count(batch[i]);
        }
      }
    }
  }
  links.files = counter.files();
  return links;
}

}  // namespace bw
