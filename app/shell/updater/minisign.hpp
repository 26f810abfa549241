#pragma once
// Minisign's key and signature files (Ed25519), verified with OpenSSL. A signature file holds
// an untrusted comment, the signature of the file (over its BLAKE2b-512 digest for "ED", over
// the bytes themselves for the legacy "Ed"), a trusted comment, and a global signature over the
// signature and the trusted comment.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace bw {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// From the text of a public-key file (comment line, key line) or from its Base64.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Checks `signature_file` (the text of a .minisig file) for `data` against `key`. Gives the
// trusted comment, which the signature vouches for as much as for the data.
std::expected<std::string, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                        std::string_view signature_file,
                                                        const MinisignPublicKey& key);

// The same check over a file, read in pieces (a prehashed signature) or mapped (a legacy one),
// so that a large package is never held whole in memory.
std::expected<std::string, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                             std::string_view signature_file,
                                                             const MinisignPublicKey& key);

}  // namespace bw
