#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace bw::testing {

// Writes a file (creating its parent folders) with the given content.
void write_file(const std::filesystem::path& path, std::string_view content = {});

// A file of `length` bytes that has no allocated blocks (a hole from start to end).
void write_sparse_file(const std::filesystem::path& path, std::uint64_t length);

// Writes an executable shell script; `body` follows the "#!/bin/sh" line.
void write_script(const std::filesystem::path& path, std::string_view body);

// Binds a Unix socket at `path` and closes it, leaving the socket file there.
void make_socket(const std::filesystem::path& path);

// Allocated bytes of a file as the file system reports them (blocks x 512).
std::uint64_t allocated_bytes(const std::filesystem::path& path);

// What a tree takes on disk as du counts it: every entry's blocks, the folders' own included
// (links not followed); 0 when it is gone.
std::uint64_t tree_allocated_bytes(const std::filesystem::path& root);

// Sets a path's modification time (not following links) to `seconds` since the epoch.
void set_mtime(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds = 0);

// The copies of `data` kept aside as unreadable, beside it: each one's name and content.
std::map<std::string, std::string> kept_aside(const std::filesystem::path& data);

}  // namespace bw::testing
