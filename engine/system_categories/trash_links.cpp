#include "system_categories/trash_links.hpp"

#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <unordered_map>

#include "sizing/file_key.hpp"
#include "sizing/path_size.hpp"

namespace bw {
namespace {

// How many entries are counted between two looks at the clock and the stop.
constexpr std::size_t kEntriesPerCheck = 256;
// Folders nftw keeps open at once while it goes down an entry.
constexpr int kOpenFolders = 32;
constexpr std::size_t kWalkingThreads = 4;

struct NamesMet {
  nlink_t links = 0;
  nlink_t seen = 0;
  std::uint64_t bytes = 0;
  std::vector<std::size_t> entries;
};

class LinkCounter {
 public:
  void count(const struct stat& st, std::size_t entry) {
    if (S_ISDIR(st.st_mode) || st.st_nlink < 2) return;
    auto [it, first] = files_.try_emplace(FileKey{st.st_dev, st.st_ino});
    NamesMet& file = it->second;
    if (first) {
      file.links = st.st_nlink;
      file.bytes = allocated_size(static_cast<std::uint64_t>(st.st_blocks),
                                  static_cast<std::uint64_t>(st.st_size));
    }
    ++file.seen;
    if (std::find(file.entries.begin(), file.entries.end(), entry) == file.entries.end()) {
      file.entries.push_back(entry);
    }
  }

  // Takes in what another counter met.
  void absorb(LinkCounter& other) {
    for (auto& [key, met] : other.files_) {
      auto [it, first] = files_.try_emplace(key, std::move(met));
      if (first) continue;
      NamesMet& file = it->second;
      file.seen += met.seen;
      for (const std::size_t entry : met.entries) {
        if (std::find(file.entries.begin(), file.entries.end(), entry) == file.entries.end()) {
          file.entries.push_back(entry);
        }
      }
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
  std::unordered_map<FileKey, NamesMet, FileKeyHash> files_;
};

// What the walk of one entry reports to: nftw's callback takes no argument of its own.
struct EntryWalk {
  LinkCounter* counter;
  std::size_t entry;
  std::chrono::steady_clock::time_point deadline;
  std::stop_token stop;
  std::size_t counted = 0;
  bool cut_short = false;
};
thread_local EntryWalk* current_walk = nullptr;

int count_name(const char*, const struct stat* st, int type, FTW*) {
  EntryWalk& walk = *current_walk;
  if (++walk.counted % kEntriesPerCheck == 0 &&
      (walk.stop.stop_requested() || std::chrono::steady_clock::now() > walk.deadline)) {
    walk.cut_short = true;
    return 1;
  }
  if (type == FTW_F || type == FTW_SL || type == FTW_SLN) walk.counter->count(*st, walk.entry);
  return 0;
}

}  // namespace

TrashLinks find_trash_links(const std::filesystem::path& folder,
                            const std::vector<std::string>& names, const std::vector<bool>& walked,
                            std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  // A few threads of their own beside du's runs, taking entries in turn: the walker pool is
  // not used, as it is not there in a child forked from a process that started it.
  std::vector<LinkCounter> counters(kWalkingThreads);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> cut_short{false};
  const auto work = [&](LinkCounter& counter) {
    for (std::size_t i = next++; i < names.size() && !cut_short; i = next++) {
      if (!walked[i]) continue;
      if (stop.stop_requested() || std::chrono::steady_clock::now() > deadline) {
        cut_short = true;
        return;
      }
      EntryWalk walk{&counter, i, deadline, stop};
      current_walk = &walk;
      (void)::nftw((folder / names[i]).c_str(), count_name, kOpenFolders, FTW_PHYS | FTW_MOUNT);
      current_walk = nullptr;
      if (walk.cut_short) cut_short = true;
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < counters.size(); ++t) {
      threads.emplace_back(work, std::ref(counters[t]));
    }
    work(counters[0]);
  }
  for (std::size_t t = 1; t < counters.size(); ++t) counters[0].absorb(counters[t]);
  return {counters[0].files(), cut_short.load()};
}

}  // namespace bw
