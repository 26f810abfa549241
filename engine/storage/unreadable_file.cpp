#include "storage/unreadable_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <compare>
#include <optional>
#include <vector>

#include "storage/whole_file.hpp"
#include "time/rfc3339.hpp"

namespace bw {
namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

std::string aside_prefix(const std::filesystem::path& path) {
  return path.filename().native() + ".unreadable-";
}

// "20261216T081500Z": the RFC 3339 text of the whole second without its separators, so that
// the names sort by time.
std::string compact_stamp(UtcTime now) {
  std::string stamp = format_rfc3339(UtcTime{now.seconds, 0});
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  return stamp;
}

// A copy kept aside, ordered by when it was kept: its time, then its number within that second.
struct KeptCopy {
  std::string stamp;
  unsigned number = 1;
  std::filesystem::path path;

  std::strong_ordering operator<=>(const KeptCopy& other) const {
    if (auto by_stamp = stamp <=> other.stamp; by_stamp != 0) return by_stamp;
    return number <=> other.number;
  }
};

std::optional<KeptCopy> kept_copy(const std::filesystem::path& entry, std::string_view prefix) {
  const std::filesystem::path name = entry.filename();
  std::string_view rest = name.native();
  if (!rest.starts_with(prefix)) return std::nullopt;
  rest.remove_prefix(prefix.size());
  const std::size_t dash = rest.find('-');
  KeptCopy copy{std::string(rest.substr(0, dash)), 1, entry};
  if (copy.stamp.size() != 16 || copy.stamp[8] != 'T' || copy.stamp[15] != 'Z') return std::nullopt;
  if (dash != std::string_view::npos) {
    const std::string_view digits = rest.substr(dash + 1);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), copy.number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  }
  return copy;
}

std::vector<KeptCopy> kept_copies(const std::filesystem::path& path) {
  const std::string prefix = aside_prefix(path);
  std::vector<KeptCopy> copies;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (auto copy = kept_copy(it->path(), prefix)) copies.push_back(std::move(*copy));
  }
  return copies;
}

// The number a copy kept at `stamp` takes: one past the highest kept in that second, so that a
// later copy never sorts before an earlier one whose name was freed.
unsigned next_number(const std::vector<KeptCopy>& copies, std::string_view stamp) {
  unsigned highest = 0;
  for (const KeptCopy& copy : copies) {
    if (copy.stamp == stamp) highest = std::max(highest, copy.number);
  }
  return highest + 1;
}

// The first copy kept holds what the file was before anything went wrong with it, often the
// user's records; later damage seldom adds to it. So the first copy stays, with the newest
// others beside it, and those between are removed.
void remove_middle_copies(const std::filesystem::path& path) {
  std::vector<KeptCopy> copies = kept_copies(path);
  if (copies.size() <= kUnreadableCopiesKept) return;
  std::sort(copies.begin(), copies.end());
  const auto newest_kept = copies.end() - static_cast<std::ptrdiff_t>(kUnreadableCopiesKept - 1);
  for (auto it = copies.begin() + 1; it != newest_kept; ++it) {
    struct stat info {};
    // A folder that was kept aside is not removed: that would mean deleting a tree.
    if (::lstat(it->path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      ::unlink(it->path.c_str());
    }
  }
}

}  // namespace

bool is_missing_file(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory;
}

std::expected<void, std::error_code> keep_unreadable_aside(const std::filesystem::path& path,
                                                           UtcTime now) {
  const std::string stamp = compact_stamp(now);
  const std::string base = aside_prefix(path) + stamp;
  for (unsigned number = next_number(kept_copies(path), stamp);; ++number) {
    std::filesystem::path aside = path;
    aside.replace_filename(number == 1 ? base : base + "-" + std::to_string(number));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  remove_middle_copies(path);
  return {};
}

std::expected<void, std::error_code> write_data_file(const FileLock& lock,
                                                     const std::filesystem::path& path,
                                                     std::string_view contents,
                                                     bool replaces_unreadable) {
  return write_data_file_by(
      lock, path, [&](const WriteBytes& write) { return write(contents); }, replaces_unreadable);
}

std::expected<void, std::error_code> write_data_file_by(
    const FileLock& lock, const std::filesystem::path& path,
    const std::function<std::error_code(const WriteBytes&)>& produce, bool replaces_unreadable) {
  if (auto held = lock.held_across_processes(); !held) return held;
  if (replaces_unreadable) {
    if (auto kept = keep_unreadable_aside(path, utc_now()); !kept) {
      // Gone since it was read: nothing is left to keep.
      if (!is_missing_file(kept.error())) return kept;
    }
  }
  return write_whole_file_by(path, produce);
}

}  // namespace bw
