/*
 * Enforces size, entry-count and free-space limits on an update while tar is still listing it.
 * ListingReader reads the listing file as tar appends to it, splits it into complete lines and
 * feeds each one to UnpackBudget::add. add sums the size field of each line and refuses once any
 * limit is passed. After the first refusal, every later read returns that same refusal. The free
 * functions word sizes for messages and measure free space and folder contents, using saturating
 * sums.
 */
#include "shell/updater/unpack_budget.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "shell/updater/package_contents.hpp"
#include "support/saturating.hpp"

namespace bw {
namespace {

// No listed entry of ours is longer; a line past it is not a listing at all.
constexpr std::size_t kLongestLine = 64 * 1024;

// The size column: the third field of "-rw-r--r-- 0/0 19 2026-01-01 00:00 name".
std::optional<std::uint64_t> listed_size(std::string_view line) {
  // Runs of spaces are skipped, so columns padded with several spaces still split correctly. A
  // field missing at the end of the line comes back empty.
  std::size_t pos = 0;
  auto next_field = [&]() -> std::string_view {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    return line.substr(start, pos - start);
  };
  next_field();
  next_field();
  const std::string_view size = next_field();
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
  // An empty, signed or partly numeric size such as "", "-" or "19k" gives nullopt, and the line
  // is then refused by add.
  if (error != std::errc() || end != size.data() + size.size()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<void, std::string> UnpackBudget::add(std::string_view line) {
  // Any refusal from check_listed_entry is returned before the entry is counted.
  if (auto allowed = check_listed_entry(line); !allowed) return allowed;
  const auto size = listed_size(line);
  if (!size) {
    return std::unexpected(fmt::format("the update package lists an entry without a size: {}",
                                       first_lines(line, 1, 200)));
  }
  // The sums saturate, so a huge listed size sticks at the maximum and fails max_bytes instead of
  // wrapping round to a small number.
  bytes_ = sat_add(bytes_, *size);
  ++entries_;
  if (entries_ > limits_.max_entries) {
    return std::unexpected(
        fmt::format("the update package holds more than {} entries", limits_.max_entries));
  }
  if (bytes_ > limits_.max_bytes) {
    return std::unexpected(fmt::format("the update package unpacks to more than {}",
                                       describe_size(limits_.max_bytes)));
  }
  // Worked example: 3 entries of 10,000 bytes with a 1,000,000-byte margin need 30,000 + 3 × 4096
  // + 1,000,000 = 1,042,288 bytes free.
  const std::uint64_t needs =
      sat_add(sat_add(bytes_, sat_mul(entries_, kEntryCostBytes)), limits_.margin_bytes);
  if (needs > limits_.free_bytes)
    return std::unexpected(not_enough_space(needs, limits_.free_bytes));
  return {};
}

ListingReader::~ListingReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> ListingReader::read(bool ended) {
  if (refusal_) return std::unexpected(*refusal_);
  // The file is opened lazily and the open is retried on every call until tar has created it.
  if (fd_ < 0) fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return {};  // tar has not made it yet
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 only means nothing more has been written yet. The descriptor keeps its offset,
    // so the next call resumes from the same place.
    if (got <= 0) break;
    partial_.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t newline; (newline = partial_.find('\n', start)) != std::string::npos;
         start = newline + 1) {
      if (auto added = budget_.add(std::string_view(partial_).substr(start, newline - start));
          !added) {
        refusal_ = added.error();
        return added;
      }
    }
    // Only the unfinished tail after the last newline is kept for the next read.
    partial_.erase(0, start);
    if (partial_.size() > kLongestLine) {
      refusal_ = "the update package's listing cannot be read";
      return std::unexpected(*refusal_);
    }
  }
  // Once tar has ended, a last line without its newline is counted too, and the stored tail is
  // emptied so it cannot be counted twice.
  if (ended && !partial_.empty()) {
    auto added = budget_.add(partial_);
    partial_.clear();
    if (!added) refusal_ = added.error();
    return added;
  }
  return {};
}

std::string describe_size(std::uint64_t bytes) {
  constexpr std::array<const char*, 6> kUnits{"bytes", "KB", "MB", "GB", "TB", "PB"};
  // Counts below 1000 are shown exactly, e.g. "1 byte" or "999 bytes".
  if (bytes < 1000) return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Units are decimal, so 12,345,678 bytes becomes "12.3 MB". Past PB the number simply grows.
  while (value >= 1000 && unit + 1 < kUnits.size()) {
    value /= 1000;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

std::string not_enough_space(std::uint64_t needs, std::uint64_t has) {
  return fmt::format("not enough space to unpack the update (needs {}, has {})",
                     describe_size(needs), describe_size(has));
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& folder) {
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) != 0) return std::nullopt;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize.
  return sat_mul(static_cast<std::uint64_t>(space.f_bavail),
                 static_cast<std::uint64_t>(space.f_frsize));
}

std::uint64_t folder_bytes(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::uint64_t total = 0;
  std::error_code error;
  // A walk error stops the walk, so the total then covers only what was reached before it.
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
       walk.increment(error)) {
    std::error_code ignored;
    if (walk->is_regular_file(ignored)) total = sat_add(total, walk->file_size(ignored));
  }
  return total;
}

}  // namespace bw
