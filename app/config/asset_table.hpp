#pragma once
// The built front end, each file stored Brotli-compressed and decompressed per request.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace bw {

struct AssetEntry {
  std::string_view path;  // begins with "/"
  std::span<const std::uint8_t> brotli;
  std::size_t served_size = 0;
  std::span<const std::string_view> script_hashes;  // the page's own, beyond the shell's
};

class AssetTable {
 public:
  // `entries` must be sorted by path and outlive the table.
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The decompressed bytes of the entry whose key is exactly `path`; nullopt for any other
  // path, or when a stored stream does not decode to its recorded length.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const;

  // The page's own script hashes of `path` (the shell adds its own before them).
  std::span<const std::string_view> page_script_hashes(std::string_view path) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  const AssetEntry* find(std::string_view path) const;

  std::span<const AssetEntry> entries_;
};

}  // namespace bw
