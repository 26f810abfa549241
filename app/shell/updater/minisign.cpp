/*
 * Verifies minisign signatures with OpenSSL's Ed25519 and BLAKE2b-512. A parsed key gives an
 * eight-byte key id and a 32-byte key. A signature file is split into its parts and matched to
 * that id before any data is read. Then the file signature is checked over the BLAKE2b digest
 * (prehashed) or over the raw bytes (legacy). After it comes the global signature over that
 * signature plus the trusted comment, and the comment is returned. Data comes as a span in memory,
 * or from a file that is either streamed through the digest or mapped whole.
 */
#include "shell/updater/minisign.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "crypto/base64.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A one-shot check in which the raw 32-byte key becomes an OpenSSL key, and a failure to allocate
// the key or the context counts as a mismatch. Ed25519 takes no digest name here and must see the
// whole message in one call.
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

// BLAKE2b-512 fed piece by piece.
class Blake2b {
 public:
  Blake2b() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    // ok_ is sticky: once any step fails, later updates are skipped and finish gives nothing.
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_blake2b512(), nullptr) == 1;
  }
  void update(std::span<const std::uint8_t> data) {
    ok_ = ok_ && EVP_DigestUpdate(context_.get(), data.data(), data.size()) == 1;
  }
  std::optional<Bytes> finish() {
    Bytes digest(64);
    unsigned int length = 0;
    // A BLAKE2b-512 digest is 64 bytes, so any other length counts as a failure.
    ok_ = ok_ && EVP_DigestFinal_ex(context_.get(), digest.data(), &length) == 1 &&
          length == digest.size();
    if (!ok_) return std::nullopt;
    return digest;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
  bool ok_ = false;
};

// A signature file, read and checked against the key's id; the data is not looked at yet.
struct SignatureParts {
  bool prehashed = false;
  Bytes file_signature;  // 64 bytes
  Bytes global_signature;
  std::string trusted_comment;
};

std::expected<SignatureParts, std::string> read_signature(std::string_view signature_file,
                                                          const MinisignPublicKey& key) {
  auto lines = text_lines(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: ")) {
    return std::unexpected("the signature is not a minisign signature file");
  }
  auto signature = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The signature line decodes to 74 bytes: two algorithm bytes, the eight-byte key id, then the
  // 64-byte signature. The last line must decode to the 64-byte global signature.
  if (!signature || signature->size() != 74 || !global || global->size() != 64) {
    return std::unexpected("the signature is not a minisign signature file");
  }
  bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected("the signature uses an unknown algorithm");
  // Bytes 2 to 9 must equal the key's id, so a file signed with another key fails here rather than
  // as a bad signature.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) {
    return std::unexpected("the signature was made with another key");
  }
  auto comment = lines[2].substr(std::string_view("trusted comment: ").size());
  // file_signature takes bytes 10 to 73, and the trusted comment keeps everything after the
  // prefix.
  return SignatureParts{
      .prehashed = prehashed,
      .file_signature = Bytes(signature->begin() + 10, signature->end()),
      .global_signature = std::move(*global),
      .trusted_comment = std::string(comment),
  };
}

// Checks the signature over what was signed (the digest, or the bytes themselves), then the
// global signature that binds the trusted comment to it; gives that comment.
std::expected<std::string, std::string> verify_parts(std::span<const std::uint8_t> signed_bytes,
                                                     const SignatureParts& parts,
                                                     const MinisignPublicKey& key) {
  // The file signature is checked first, so altered data is reported as such even when the comment
  // was altered too.
  if (!ed25519_verify(signed_bytes, parts.file_signature, key.key)) {
    return std::unexpected("the signature does not match the package");
  }
  // The global message is the 64 signature bytes followed by the comment's bytes.
  Bytes global_message(parts.file_signature);
  global_message.insert(global_message.end(), parts.trusted_comment.begin(),
                        parts.trusted_comment.end());
  if (!ed25519_verify(global_message, parts.global_signature, key.key)) {
    return std::unexpected("the signature's trusted comment has been altered");
  }
  return parts.trusted_comment;
}

// Closes the descriptor when it leaves scope, on every return path.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads errno, so it must be called straight after the failing call, e.g. "cannot open /x: No such
// file or directory".
std::string system_error(std::string_view what, const std::filesystem::path& file) {
  return std::string(what) + " " + file.string() + ": " + std::strerror(errno);
}

std::expected<Bytes, std::string> digest_of_file(int fd, const std::filesystem::path& file) {
  Blake2b digest;
  // Reads in 64 KiB pieces, so memory use stays the same whatever the package's size.
  std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried, and zero bytes means end of file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(system_error("cannot read", file));
    if (got == 0) break;
    digest.update({buffer.data(), static_cast<std::size_t>(got)});
  }
  auto done = digest.finish();
  if (!done) return std::unexpected("cannot compute the package digest");
  return std::move(*done);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  std::string decoded_file;
  // Text with no newline is taken as the Base64 of the whole key file; decoded_file keeps the
  // decoded bytes alive while text views them.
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
  // The decoded key is 42 bytes: "Ed", the eight-byte id, then the 32-byte key. The same key
  // serves both prehashed and legacy signatures.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected("the update public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<std::string, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                        std::string_view signature_file,
                                                        const MinisignPublicKey& key) {
  // The signature is parsed and matched to the key before any hashing, so a malformed file or a
  // wrong key fails early.
  auto parts = read_signature(signature_file, key);
  if (!parts) return std::unexpected(std::move(parts.error()));
  if (!parts->prehashed) return verify_parts(data, *parts, key);
  Blake2b digest;
  digest.update(data);
  auto hashed = digest.finish();
  if (!hashed) return std::unexpected("cannot compute the package digest");
  return verify_parts(*hashed, *parts, key);
}

std::expected<std::string, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                             std::string_view signature_file,
                                                             const MinisignPublicKey& key) {
  auto parts = read_signature(signature_file, key);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // O_NOFOLLOW makes the open fail when the path itself is a link.
  FileDescriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (in.fd < 0) return std::unexpected(system_error("cannot open", file));
  if (parts->prehashed) {
    auto digest = digest_of_file(in.fd, file);
    if (!digest) return std::unexpected(std::move(digest.error()));
    return verify_parts(*digest, *parts, key);
  }
  // A legacy signature covers the bytes themselves, which Ed25519 needs in one piece: the file
  // is mapped, so its pages stay the page cache's.
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) return std::unexpected(system_error("cannot read", file));
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a zero length, so an empty file is checked as an empty message.
  if (size == 0) return verify_parts({}, *parts, key);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in.fd, 0);
  if (mapped == MAP_FAILED) return std::unexpected(system_error("cannot map", file));
  // The result is held so that the mapping is released on both outcomes.
  auto verified = verify_parts({static_cast<const std::uint8_t*>(mapped), size}, *parts, key);
  ::munmap(mapped, size);
  return verified;
}

}  // namespace bw
