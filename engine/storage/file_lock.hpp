#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace bw {

// One mutex per file for the life of the process, so that the read-modify-write cycles of a
// file, and its reads, never overlap within the process. Paths that differ only lexically
// ("a/./b" and "a/b") share one mutex; links are not resolved.
std::mutex& file_mutex(const std::filesystem::path& path);

// Takes the file's mutex. A lock that cannot be taken ends the process with `lock_name`.
std::unique_lock<std::mutex> lock_file(const std::filesystem::path& path,
                                       std::string_view lock_name);

}  // namespace bw
