/*
 * Builds update packages and signatures for tests. tar_entry lays out one ustar header through
 * put_text and put_octal, followed by the file's bytes padded to 512-byte blocks. write_package
 * concatenates the entries, ends the archive with two zero blocks and compresses it with gzip into
 * the requested path. MinisignSigner creates an Ed25519 key with OpenSSL on construction and frees
 * it on destruction. public_key_file and sign write the key id, the key and the signatures as
 * base64 lines in the minisign text layout.
 */
#include "signed_packages.hpp"

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "crypto/base64.hpp"
#include "process/child_process.hpp"

namespace bw::testing {
namespace {

// The ustar block size; headers and padded data are whole multiples of it.
constexpr std::size_t kBlock = 512;

// Octal digits filling the field but its last byte, which stays NUL.
void put_octal(std::string& header, std::size_t offset, std::size_t width, unsigned long value) {
  // For example, width 8 and mode 0755 give the seven digits "0000755", with the eighth byte left
  // as the header's zero.
  const std::string digits = fmt::format("{:0{}o}", value, width - 1);
  std::memcpy(header.data() + offset, digits.data(), width - 1);
}

void put_text(std::string& header, std::size_t offset, std::size_t width, std::string_view text) {
  // The header starts zeroed, so shorter text is NUL-padded; longer text throws.
  if (text.size() > width) throw std::runtime_error("tar field too long: " + std::string(text));
  std::memcpy(header.data() + offset, text.data(), text.size());
}

// One ustar header block and the file's bytes padded to whole blocks.
std::string tar_entry(const TarEntry& entry) {
  // Only regular files carry data blocks.
  const bool has_data = entry.type == '0';
  std::string header(kBlock, '\0');
  put_text(header, 0, 100, entry.name);
  put_octal(header, 100, 8, entry.mode);
  put_octal(header, 108, 8, 0);
  put_octal(header, 116, 8, 0);
  // claimed_size overrides the real size when a case needs a header that disagrees with the
  // content.
  put_octal(header, 124, 12, entry.claimed_size.value_or(has_data ? entry.content.size() : 0));
  put_octal(header, 136, 12, 1767225600);  // 2026-01-01
  header[156] = entry.type;
  // Symbolic and hard links store their target in the link-name field at offset 157.
  if (entry.type == '2' || entry.type == '1') put_text(header, 157, 100, entry.content);
  // The ustar magic with its NUL, then version "00".
  put_text(header, 257, 6, std::string_view("ustar\0", 6));
  put_text(header, 263, 2, "00");
  // Device major and minor fields: character devices get 1 and 3, block devices 1 and 0, all
  // others 0.
  put_octal(header, 329, 8, entry.type == '3' || entry.type == '4' ? 1 : 0);
  put_octal(header, 337, 8, entry.type == '3' ? 3 : 0);
  // The checksum is summed with its own field as eight spaces. It is then stored as six octal
  // digits, leaving the two spaces at 154 and 155.
  std::memset(header.data() + 148, ' ', 8);
  unsigned long sum = 0;
  for (char c : header) sum += static_cast<unsigned char>(c);
  put_octal(header, 148, 7, sum);
  // With a claimed size no bytes follow, so the archive ends early.
  if (!has_data || entry.claimed_size) return header;
  std::string data = entry.content;
  // Rounds up to a block, for example 5 bytes to 512; 512 stays 512 and 0 stays 0.
  data.resize((data.size() + kBlock - 1) / kBlock * kBlock, '\0');
  return header + data;
}

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

std::string program_script(std::string_view text, std::string_view version) {
  return fmt::format(
      "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'Brackenwolde {}'; exit 0; fi\necho '{}'\n",
      version, text);
}

std::vector<TarEntry> application_entries(std::string_view program_text) {
  return {
      {"Brackenwolde.app/", '5', 0755, ""},
      {"Brackenwolde.app/Contents/", '5', 0755, ""},
      {"Brackenwolde.app/Contents/MacOS/", '5', 0755, ""},
      {"Brackenwolde.app/Contents/MacOS/brackenwolde", '0', 0755, program_script(program_text)},
      {"Brackenwolde.app/Contents/Resources/", '5', 0755, ""},
  };
}

void write_package(const std::filesystem::path& file, const std::vector<TarEntry>& entries) {
  std::filesystem::path plain = file;
  plain += ".tar";
  {
    std::ofstream out(plain, std::ios::binary);
    for (const auto& entry : entries) out << tar_entry(entry);
    // Two zero blocks mark the end of the archive.
    out << std::string(2 * kBlock, '\0');
  }
  // -n keeps the name and time out of the gzip header and -f overwrites; gzip replaces the .tar
  // with .tar.gz, which is then renamed to `file`.
  auto gzip = run_process({.program = "/usr/bin/gzip",
                           .args = {"-n", "-f", "-S", ".gz", plain.string()},
                           .stdout_mode = OutputMode::discard});
  if (!gzip || !gzip->status.success()) throw std::runtime_error("gzip failed");
  std::filesystem::rename(plain.string() + ".gz", file);
}

// A fixed 8-byte key id, written into both the public key and every signature so they match.
struct MinisignSigner::Key {
  EVP_PKEY* pkey = nullptr;
  std::array<std::uint8_t, 8> id{1, 2, 3, 4, 5, 6, 7, 8};
};

MinisignSigner::MinisignSigner() : key_(new Key) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (context == nullptr || EVP_PKEY_keygen_init(context) != 1 ||
      EVP_PKEY_keygen(context, &key_->pkey) != 1) {
    throw std::runtime_error("cannot make an Ed25519 key");
  }
  EVP_PKEY_CTX_free(context);
}

MinisignSigner::~MinisignSigner() {
  EVP_PKEY_free(key_->pkey);
  delete key_;
}

std::string MinisignSigner::public_key_file() const {
  // The "Ed" tag, the 8-byte id and the 32-byte raw public key make 42 bytes, base64-encoded on
  // the second line.
  Bytes raw = bytes_of("Ed");
  raw.insert(raw.end(), key_->id.begin(), key_->id.end());
  std::array<std::uint8_t, 32> public_key{};
  std::size_t length = public_key.size();
  EVP_PKEY_get_raw_public_key(key_->pkey, public_key.data(), &length);
  raw.insert(raw.end(), public_key.begin(), public_key.end());
  return "untrusted comment: test key\n" + base64_encode(raw) + "\n";
}

// Prehashed signing: the BLAKE2b-512 digest of `data` is signed, and the "ED" tag marks the
// signature line. A second, global signature covers the file signature followed by the trusted
// comment, so any change to the comment breaks it.
std::string MinisignSigner::sign(std::string_view data, std::string_view trusted_comment) const {
  const auto ed25519 = [&](const Bytes& message) {
    Bytes signature(64);
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->pkey);
    EVP_DigestSign(context, signature.data(), &length, message.data(), message.size());
    EVP_MD_CTX_free(context);
    return signature;
  };
  Bytes digest(64);
  unsigned int digest_length = 0;
  // digest_length is not read; the 64-byte buffer fits BLAKE2b-512's output exactly.
  EVP_Digest(data.data(), data.size(), digest.data(), &digest_length, EVP_blake2b512(), nullptr);
  const Bytes file_signature = ed25519(digest);
  Bytes line = bytes_of("ED");
  line.insert(line.end(), key_->id.begin(), key_->id.end());
  line.insert(line.end(), file_signature.begin(), file_signature.end());
  // The global message is the 64-byte file signature followed by the comment bytes.
  Bytes global = file_signature;
  global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
  return "untrusted comment: test signature\n" + base64_encode(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64_encode(ed25519(global)) + "\n";
}

}  // namespace bw::testing
