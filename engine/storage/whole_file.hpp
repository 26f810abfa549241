#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace bw {

// Reads a whole regular file as bytes (links followed). Anything else under the name (a FIFO,
// a device, a folder) is not read: EINVAL, at once; the open does not wait.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// The largest of the application's own data files (settings, history, statistics, the
// notification centre's state) that is read: far beyond any it writes. A larger one is damaged,
// and reading it whole could take all the memory.
inline constexpr std::size_t kDataFileCap = std::size_t{256} << 20;

// read_whole_file for those data files: EFBIG, with no more than the cap read, when the file
// holds more than kDataFileCap bytes.
std::expected<std::string, std::error_code> read_data_file(const std::filesystem::path& path);

// The start of a file that others write and that may be of any size.
struct FileStart {
  std::string bytes;  // at most the cap
  bool whole = true;  // false when the file held more than the cap
};

// Reads at most `cap` bytes of a regular file (links followed). Anything else (a pipe or a
// device under a file's name would block or never end) is not read: EINVAL. The open does
// not wait.
std::expected<FileStart, std::error_code> read_file_start(const std::filesystem::path& path,
                                                          std::size_t cap);

// Creates the folder that holds `path`, with every missing parent (0777 less the umask). An
// existing folder is no error.
std::expected<void, std::error_code> create_parent_folder(const std::filesystem::path& path);

// Replaces the content of `path` with `contents` as a whole. The folder is created when
// missing; the bytes go to a fresh temporary file in the same folder (0666 less the umask),
// are flushed to disk and then renamed over `path`, so a reader sees the old content or the
// new, never a part. On failure the temporary file is removed and `path` is untouched.
// A writer holds a lock on its temporary file until the rename; temporaries of this file that
// no one holds, left by writers that were killed, are removed before each write.
std::expected<void, std::error_code> write_whole_file(const std::filesystem::path& path,
                                                      std::string_view contents);

// Hands the bytes of a file being written on, a piece at a time; the write's fault, if any.
using WriteBytes = std::function<std::error_code(std::string_view bytes)>;

// write_whole_file for contents made as they are written, so that they are never held whole:
// `produce` gives every piece to the writer it is handed, in order, and returns the first fault
// it met. On any fault nothing is renamed and `path` is untouched.
std::expected<void, std::error_code> write_whole_file_by(
    const std::filesystem::path& path,
    const std::function<std::error_code(const WriteBytes&)>& produce);

// Removes the temporaries of every file in `folder` that writers killed before their rename
// left behind; those of live writers stay. Run at start, so that a file written rarely does not
// keep its leftovers until its next write.
void remove_abandoned_temporaries_in(const std::filesystem::path& folder);

}  // namespace bw
