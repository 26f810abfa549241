#pragma once
// The application's data files are never written over unseen: a file that was there but could
// not be read (damaged, of the wrong form, not UTF-8, not a plain file) is moved aside before
// the first write over it, so that what it held can still be recovered by hand.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "storage/file_lock.hpp"
#include "storage/whole_file.hpp"
#include "time/utc_time.hpp"

namespace bw {

// How many copies of one file are kept aside: the first one kept and the newest others. Those
// between are removed when another is added.
inline constexpr std::size_t kUnreadableCopiesKept = 3;

// True when a read failed because nothing is under the name, as opposed to something that is
// there but could not be read.
bool is_missing_file(const std::error_code& error);

// Moves what is under `path` aside, as the file's name followed by ".unreadable-" and the time in
// UTC ("history.json.unreadable-20261216T081500Z"; "-2", "-3" and so on added when that name is
// taken), never over anything that is already there. Then, beyond `kUnreadableCopiesKept`
// copies of this file, removes those after the first and before the newest (folders kept aside
// are left in place).
std::expected<void, std::error_code> keep_unreadable_aside(const std::filesystem::path& path,
                                                           UtcTime now);

// The one way a data file is written back after it was read: only while `lock` holds it against
// other processes (else that lock's error), and with a file that `replaces_unreadable` says
// could not be read kept aside first; then `contents` replace it whole (`write_whole_file`).
std::expected<void, std::error_code> write_data_file(const FileLock& lock,
                                                     const std::filesystem::path& path,
                                                     std::string_view contents,
                                                     bool replaces_unreadable);

// The same, with the contents made as they are written (`write_whole_file_by`).
std::expected<void, std::error_code> write_data_file_by(
    const FileLock& lock, const std::filesystem::path& path,
    const std::function<std::error_code(const WriteBytes&)>& produce, bool replaces_unreadable);

}  // namespace bw
