#pragma once
// What an update package may put into the application: regular files, folders and links that
// stay inside it, none of them setuid, setgid or writable by everyone. The package's listing is
// checked before anything is unpacked, and the unpacked application again before it is swapped
// in, as the file system holds it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace bw {

// Checks one line of tar's verbose listing ("-rwxr-xr-x 0/0 19 2026-01-01 00:00 name", names
// quoted so that each entry is one line). Fails naming the entry and what is wrong with it.
std::expected<void, std::string> check_listed_entry(std::string_view line);

// Every line of the listing file tar wrote, read in turn.
std::expected<void, std::string> check_package_listing(const std::filesystem::path& listing);

// Walks the unpacked application without following links: every entry a regular file, a
// folder or a link whose target (followed by the kernel, every link on the way included)
// exists inside `bundle`; no setuid, setgid or world-writable bits.
std::expected<void, std::string> check_unpacked_bundle(const std::filesystem::path& bundle);

// At most `max_lines` lines and `max_bytes` bytes of `text`, cut on a character boundary and
// ended by "…" where anything was left out: a tool's errors can run to megabytes.
std::string first_lines(std::string_view text, std::size_t max_lines, std::size_t max_bytes);

}  // namespace bw
