#include "shell/updater/minisign.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "crypto/base64.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool ed25519_verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                    const std::array<std::uint8_t, 32>& public_key) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!key || !context) return false;
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

std::optional<Bytes> blake2b512(std::span<const std::uint8_t> data) {
  Bytes digest(64);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) !=
          1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  std::string decoded_file;
  if (text.find('\n') == std::string_view::npos) {
    auto file = base64_decode(text);
    if (!file) return std::unexpected("the update public key is not valid Base64");
    decoded_file.assign(file->begin(), file->end());
    text = decoded_file;
  }
  auto lines = text_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) {
    return std::unexpected("the update public key is not a minisign public-key file");
  }
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected("the update public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                 std::string_view signature_file,
                                                 const MinisignPublicKey& key) {
  auto lines = text_lines(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: ")) {
    return std::unexpected("the signature is not a minisign signature file");
  }
  auto signature = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!signature || signature->size() != 74 || !global || global->size() != 64) {
    return std::unexpected("the signature is not a minisign signature file");
  }
  bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected("the signature uses an unknown algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) {
    return std::unexpected("the signature was made with another key");
  }
  std::span<const std::uint8_t> signed_bytes = data;
  std::optional<Bytes> digest;
  if (prehashed) {
    digest = blake2b512(data);
    if (!digest) return std::unexpected("cannot compute the package digest");
    signed_bytes = *digest;
  }
  std::span<const std::uint8_t> file_signature(signature->data() + 10, 64);
  if (!ed25519_verify(signed_bytes, file_signature, key.key)) {
    return std::unexpected("the signature does not match the package");
  }
  // The trusted comment is bound to the file signature by the global signature.
  Bytes global_message(file_signature.begin(), file_signature.end());
  auto comment = lines[2].substr(std::string_view("trusted comment: ").size());
  global_message.insert(global_message.end(), comment.begin(), comment.end());
  if (!ed25519_verify(global_message, *global, key.key)) {
    return std::unexpected("the signature's trusted comment has been altered");
  }
  return {};
}

}  // namespace bw
