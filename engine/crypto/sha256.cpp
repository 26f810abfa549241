#include "crypto/sha256.hpp"

#include <openssl/evp.h>

#include "error/fatal_error.hpp"

namespace bw {

// libcrypto only fails here when it cannot allocate or is broken; neither can be recovered.
struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

// The algorithm, looked up once: an implicit look-up on every digest costs more than hashing a
// path.
const EVP_MD* sha256_algorithm() {
  static const EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (algorithm == nullptr) fatal_error("sha256 unavailable");
  return algorithm;
}

void start_digest(EVP_MD_CTX* ctx) {
  if (ctx == nullptr || EVP_DigestInit_ex2(ctx, sha256_algorithm(), nullptr) != 1) {
    fatal_error("sha256 unavailable");
  }
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) { start_digest(context_->ctx); }

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) {
    fatal_error("sha256 failed");
  }
  return *this;
}

Sha256& Sha256::update(std::span<const std::uint8_t> bytes) {
  if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) {
    fatal_error("sha256 failed");
  }
  return *this;
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) != 1 || length != digest.size()) {
    fatal_error("sha256 failed");
  }
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  // One context a thread, started afresh for each digest: the scans hash every path they offer.
  thread_local const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                                EVP_MD_CTX_free);
  start_digest(context.get());
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    fatal_error("sha256 failed");
  }
  return digest;
}

std::string sha256_hex(std::string_view bytes) { return lower_hex(sha256(bytes)); }

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace bw
