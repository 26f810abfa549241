/*
 * Serves the compiled-in front end. find binary-searches the sorted entries for an exact path.
 * lookup decompresses the found entry's Brotli stream, and page_script_hashes returns the found
 * entry's hash span, or an empty span when the path is absent.
 */
#include "config/asset_table.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace bw {

const AssetEntry* AssetTable::find(std::string_view path) const {
  // lower_bound by the path projection depends on entries_ being sorted by path; the equality test
  // rejects the neighbour it lands on when the path is absent.
  auto it = std::ranges::lower_bound(entries_, path, {}, &AssetEntry::path);
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  // The buffer has exactly the recorded size, so a stream that decodes longer fails instead of
  // growing it, and one that decodes shorter fails the length check below.
  std::vector<std::uint8_t> bytes(entry->served_size);
  std::size_t decoded = bytes.size();
  auto result =
      BrotliDecoderDecompress(entry->brotli.size(), entry->brotli.data(), &decoded, bytes.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->served_size) {
    return std::nullopt;
  }
  return bytes;
}

std::span<const std::string_view> AssetTable::page_script_hashes(std::string_view path) const {
  const AssetEntry* entry = find(path);
  return entry == nullptr ? std::span<const std::string_view>() : entry->script_hashes;
}

}  // namespace bw
