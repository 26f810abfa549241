/*
 * Checks how the shell serves the built UI. The index page comes with the configured content
 * security policy, extended by a per-response style nonce and the bridge script's hash, and its
 * placeholder is replaced by that nonce. Every other asset gets a specific MIME type and no
 * policy. Each test builds the app context and calls serve_asset with the assets, the security
 * settings, a hash, a path and a nonce.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "config/app_context.hpp"
#include "crypto/base64.hpp"
#include "crypto/sha256.hpp"
#include "shell/asset_response.hpp"
#include "shell/bridge_script.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// The folder holding the built UI, given at build time; the test reads index.html from it to
// compare bodies byte for byte.
const fs::path kDist = BW_UI_DIST;
// The policy the configuration must hold before serving. The expected header below is this text
// with the nonce added to style-src and the hash appended to script-src.
constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src "
    "'self' data:; script-src 'self'";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AssetResponse, IndexCarriesThePolicyWithTheShellHashAndTheNonce) {
  AppContext context = build_app_context();
  const auto& security = context.config.security;
  ASSERT_EQ(security.csp, kPolicy);
  auto hash = bridge_script_hash();
  auto response = serve_asset(context.assets, security, hash, "/index.html", "Tm9uY2U9PQ==");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->mime_type, "text/html");
  EXPECT_EQ(response->content_security_policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline' "
            "'nonce-Tm9uY2U9PQ=='; font-src 'self' data:; script-src 'self' " +
                hash);
  std::string page = read_file(kDist / "index.html");
  // Guards the replace below, which would otherwise be handed npos.
  ASSERT_NE(page.find(security.style_nonce_placeholder), std::string::npos);
  std::string expected = page;
  // Only the first occurrence of the placeholder is replaced, so the served body must match a page
  // changed in exactly one place.
  expected.replace(expected.find(security.style_nonce_placeholder),
                   security.style_nonce_placeholder.size(), "Tm9uY2U9PQ==");
  EXPECT_EQ(text_of(response->body), expected);
}

TEST(AssetResponse, OtherFilesCarryNoPolicyAndTheirType) {
  AppContext context = build_app_context();
  for (const auto& entry : context.assets.entries()) {
    // HTML pages carry a policy, so they are left to the test above.
    if (entry.path.ends_with(".html")) continue;
    auto response =
        serve_asset(context.assets, context.config.security, "'sha256-x'", entry.path, "n");
    ASSERT_TRUE(response) << entry.path;
    EXPECT_FALSE(response->content_security_policy) << entry.path;
    EXPECT_NE(response->mime_type, "application/octet-stream") << entry.path;
  }
  EXPECT_EQ(mime_type_for("/a/b.webp"), "image/webp");
  EXPECT_EQ(mime_type_for("/favicon.ico"), "image/vnd.microsoft.icon");
  EXPECT_EQ(mime_type_for("/assets/index.js"), "text/javascript");
}

TEST(AssetResponse, NoncesAreFreshAndTheShellHashIsItsScriptsDigest) {
  EXPECT_NE(new_style_nonce(), new_style_nonce());
  auto hash = bridge_script_hash();
  // 53 is 8 characters of "'sha256-", 44 base64 characters for a 32-byte digest, and the closing
  // quote.
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_EQ(hash, "'sha256-" + base64_encode(sha256(bridge_script())) + "'");
}

}  // namespace
}  // namespace bw
