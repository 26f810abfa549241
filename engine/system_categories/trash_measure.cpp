#include "system_categories/trash_measure.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "policy/path_lexical.hpp"
#include "process/child_process.hpp"
#include "sizing/sizing.hpp"
#include "support/decimal.hpp"
#include "support/saturating.hpp"
#include "support/system_programs.hpp"
#include "system_categories/trash_links.hpp"
#include "walk/folder_reader.hpp"
#include "walk/mount_table.hpp"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

// One du run takes this many entries at most, and this much argument text, well within what
// any system lets one program be given.
constexpr std::size_t kEntriesPerRun = 512;
constexpr std::size_t kArgumentBytesPerRun = 64 * 1024;
// A failed run of at most this many entries is not split further: each is measured alone.
constexpr std::size_t kSmallestSplit = 8;
constexpr std::size_t kMostRunsAtOnce = 4;

// How an entry was first looked at: du cannot be given files and links together with others
// (du_size walks them rather than asking du), nor names its line-per-entry answer cannot carry,
// nor entries that cannot be read, left to du_size's own fallbacks.
struct EntryKind {
  bool alone = false;
  bool file = false;
};

EntryKind entry_kind(const std::string& path, std::string_view name) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {true, false};
  const bool file = S_ISREG(st.st_mode);
  return {file || S_ISLNK(st.st_mode) || name.find('\n') != std::string_view::npos, file};
}

// The mount points below the Trash folder, by their real paths, with the folder's real path;
// nullopt when they cannot be known.
struct MountsInside {
  std::filesystem::path real_trash;
  std::vector<std::filesystem::path> points;
};

std::optional<MountsInside> mounts_inside(const std::filesystem::path& trash) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(trash, error);
  if (error) return std::nullopt;
  auto points = mounts_at_or_below(real);
  if (!points) return std::nullopt;
  std::erase_if(*points,
                [&](const std::filesystem::path& point) { return paths_equal(point, real); });
  return MountsInside{std::move(real), std::move(*points)};
}

// du counts what is mounted inside a folder it is given; du_size leaves that out, so an entry
// that holds a mount, or may, is measured alone.
bool may_hold_mount(const std::optional<MountsInside>& mounts, std::string_view name) {
  if (!mounts) return true;
  const std::filesystem::path entry = mounts->real_trash / name;
  return std::any_of(mounts->points.begin(), mounts->points.end(),
                     [&](const std::filesystem::path& point) { return path_within(entry, point); });
}

// A stretch of the work list: entries measured by one du run, or one entry measured alone.
struct Run {
  std::size_t first = 0;
  std::size_t count = 0;
  bool together = false;
};

// Who counted an entry's bytes: nobody yet, a du run (by its number, from 1), or the walk of
// one file, which leaves out a file with other names.
constexpr std::uint32_t kNotCounted = 0;
constexpr std::uint32_t kFileWalked = UINT32_MAX;

class TrashMeasure {
 public:
  TrashMeasure(std::vector<std::string> paths, std::vector<bool> files, Clock::time_point deadline,
               std::chrono::nanoseconds entry_limit)
      : paths_(std::move(paths)),
        sizes_(paths_.size()),
        counted_by_(paths_.size(), kNotCounted),
        file_(std::move(files)),
        deadline_(deadline),
        entry_limit_(entry_limit) {}

  // `walked`: the entries whose files' names are looked for beside du, so that a file with
  // names outside them is left out and one wholly inside is counted once.
  TrashEntrySizes run(const std::filesystem::path& folder, const std::vector<std::string>& names,
                      const std::vector<bool>& alone, const std::vector<bool>& walked) {
    std::vector<std::size_t> order;
    order.reserve(paths_.size());
    std::vector<Run> runs;
    std::size_t argument_bytes = 0;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      if (alone[i]) continue;
      const bool full = !runs.empty() && runs.back().together &&
                        (runs.back().count == kEntriesPerRun ||
                         argument_bytes + paths_[i].size() + 1 > kArgumentBytesPerRun);
      if (runs.empty() || !runs.back().together || full) {
        runs.push_back({order.size(), 0, true});
        argument_bytes = 0;
      }
      runs.back().count += 1;
      argument_bytes += paths_[i].size() + 1;
      order.push_back(i);
    }
    // The long runs start first; the entries measured alone fill in beside them.
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      if (!alone[i]) continue;
      runs.push_back({order.size(), 1, false});
      order.push_back(i);
    }

    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t k = next++; k < runs.size(); k = next++) {
        const std::span<const std::size_t> entries(order.data() + runs[k].first, runs[k].count);
        if (runs[k].together) {
          measure_together(entries);
        } else {
          measure_alone(entries.front());
        }
      }
    };
    TrashLinks links;
    std::jthread linking([&](std::stop_token stop) {
      links = find_trash_links(folder, names, walked, deadline_, std::move(stop));
    });
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t workers = std::min(
        {runs.size(), std::clamp<std::size_t>(cores == 0 ? 2 : cores, 2, kMostRunsAtOnce)});
    {
      std::vector<std::jthread> threads;
      for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
      work();
    }
    linking.join();
    if (links.cut_short) cut_short_ = true;
    for (const TrashLinkedFile& file : links.files) count_once(file);

    return {std::move(sizes_), cut_short_.load()};
  }

 private:
  std::chrono::nanoseconds time_left() const { return deadline_ - Clock::now(); }

  void not_measured(std::span<const std::size_t> entries) {
    for (const std::size_t i : entries) sizes_[i] = TrashEntrySize{};
    cut_short_ = true;
  }

  void measure_alone(std::size_t i) {
    const std::chrono::nanoseconds left = time_left();
    if (left <= std::chrono::nanoseconds::zero()) {
      not_measured({&i, 1});
      return;
    }
    const PathSize size = du_size(paths_[i], std::min(entry_limit_, left));
    sizes_[i] = {size.bytes, size.file_count == 0 ? 1 : size.file_count};
    if (size.timed_out) {
      cut_short_ = true;
    } else if (file_[i]) {
      counted_by_[i] = kFileWalked;
    }
  }

  // du counts a file with several names once in each run, in the first entry of the run that
  // holds one; the walk of a lone file leaves it out. Emptying frees it only when every name
  // is in the Trash, and then once.
  void count_once(const TrashLinkedFile& file) {
    std::vector<std::uint32_t> runs_seen;
    std::optional<std::size_t> counted_in;
    for (const std::size_t entry : file.entries) {
      const std::uint32_t by = counted_by_[entry];
      if (by == kNotCounted) continue;
      if (!counted_in) counted_in = entry;
      if (by == kFileWalked || std::ranges::find(runs_seen, by) != runs_seen.end()) continue;
      runs_seen.push_back(by);
      sizes_[entry].bytes = sat_sub(sizes_[entry].bytes, file.bytes);
    }
    if (file.every_name_inside && counted_in) {
      sizes_[*counted_in].bytes = sat_add(sizes_[*counted_in].bytes, file.bytes);
    }
  }

  void measure_together(std::span<const std::size_t> entries) {
    const std::chrono::nanoseconds left = time_left();
    if (left <= std::chrono::nanoseconds::zero()) {
      not_measured(entries);
      return;
    }
    ProcessSpec spec{system_program_path(SystemProgram::du), {"-sk"}};
    spec.stdin_mode = InputMode::inherit;
    spec.own_group = true;
    for (const std::size_t i : entries) spec.args.push_back(paths_[i]);
    const auto output = run_process(spec, left);
    if (!output) {
      // du cannot be started: du_size walks each entry instead.
      for (const std::size_t i : entries) measure_alone(i);
      return;
    }
    if (output->timed_out) {
      not_measured(entries);
      return;
    }
    if (output->status.success() && take_answer(output->stdout_text, entries)) return;
    // du could not measure some entry in full; du_size's fallback decides for that one alone.
    if (entries.size() <= kSmallestSplit) {
      for (const std::size_t i : entries) measure_alone(i);
      return;
    }
    const std::size_t half = entries.size() / 2;
    measure_together(entries.first(half));
    measure_together(entries.subspan(half));
  }

  // du's answer: one line "<kilobytes>\t<path>" for each entry, in the order given. Anything
  // else counts as a failed run.
  bool take_answer(std::string_view text, std::span<const std::size_t> entries) {
    std::vector<std::uint64_t> kilobytes;
    kilobytes.reserve(entries.size());
    for (const std::size_t i : entries) {
      const std::size_t end = text.find('\n');
      if (end == std::string_view::npos) return false;
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(end + 1);
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos || line.substr(tab + 1) != paths_[i]) return false;
      const std::optional<std::uint64_t> value = parse_unsigned_decimal(line.substr(0, tab));
      if (!value) return false;
      kilobytes.push_back(*value);
    }
    if (!text.empty()) return false;
    const std::uint32_t run = ++runs_answered_;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      sizes_[entries[k]] = {sat_mul(kilobytes[k], 1024), 1};
      counted_by_[entries[k]] = run;
    }
    return true;
  }

  const std::vector<std::string> paths_;
  std::vector<TrashEntrySize> sizes_;      // each slot written by one run only
  std::vector<std::uint32_t> counted_by_;  // likewise
  const std::vector<bool> file_;           // the entries that are files
  std::atomic<std::uint32_t> runs_answered_{0};
  const Clock::time_point deadline_;
  const std::chrono::nanoseconds entry_limit_;
  std::atomic<bool> cut_short_{false};
};

}  // namespace

TrashEntrySizes measure_trash_entry_sizes(const std::filesystem::path& folder,
                                          const std::vector<std::string>& names,
                                          std::chrono::nanoseconds whole_limit,
                                          std::chrono::nanoseconds entry_limit) {
  const Clock::time_point deadline = Clock::now() + whole_limit;
  std::vector<std::string> paths;
  std::vector<bool> alone;
  std::vector<bool> files;
  std::vector<bool> walked;
  paths.reserve(names.size());
  alone.reserve(names.size());
  files.reserve(names.size());
  walked.reserve(names.size());
  const std::optional<MountsInside> mounts = mounts_inside(folder);
  for (const std::string& name : names) {
    paths.push_back((folder / name).native());
    const EntryKind kind = entry_kind(paths.back(), name);
    alone.push_back(kind.alone || may_hold_mount(mounts, name));
    files.push_back(kind.file);
    // A folder measured alone may hold a mount the walk would not enter: its names count as
    // outside, which only ever promises less.
    walked.push_back(!alone.back() || kind.file);
  }
  return TrashMeasure(std::move(paths), std::move(files), deadline, entry_limit)
      .run(folder, names, alone, walked);
}

std::optional<TrashTotals> measure_trash_entries(const std::filesystem::path& trash,
                                                 std::chrono::nanoseconds whole_limit,
                                                 std::chrono::nanoseconds entry_limit) {
  const Clock::time_point start = Clock::now();
  FolderReader listing(trash);
  if (!listing.is_open()) return std::nullopt;
  std::vector<std::string> names;
  while (const std::optional<std::string_view> name = listing.next()) names.emplace_back(*name);
  const TrashEntrySizes measured =
      measure_trash_entry_sizes(trash, names, whole_limit - (Clock::now() - start), entry_limit);
  TrashTotals totals;
  for (const TrashEntrySize& size : measured.sizes) {
    totals.bytes = sat_add(totals.bytes, size.bytes);
    totals.files = sat_add(totals.files, size.files);
  }
  totals.cut_short = measured.cut_short;
  return totals;
}

}  // namespace bw
