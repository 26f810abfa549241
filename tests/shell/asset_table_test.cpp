/*
 * Tests the asset table built into the application context, the response served for each asset,
 * and the configuration the context carries. Every file under the built UI folder must be served
 * byte for byte under its '/'-rooted relative path, and no other path may match. index.html gets
 * the configured content security policy, extended with a per-response style nonce and the bridge
 * script's hash, and the same nonce is put into the page. Other files get only their MIME type.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/app_context.hpp"
#include "crypto/base64.hpp"
#include "crypto/sha256.hpp"
#include "shell/asset_response.hpp"
#include "shell/bridge_script.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// The built UI folder, fixed at compile time by the BW_UI_DIST definition.
const fs::path kDist = BW_UI_DIST;
// The policy the configuration must hold before serve_asset adds the nonce and hash to it.
constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src "
    "'self' data:; script-src 'self'";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AssetTable, ServesEveryBuiltFileByteForByte) {
  AppContext context = build_app_context();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys are the path relative to the dist folder with forward slashes and a leading '/', e.g.
    // dist/assets/index.js becomes "/assets/index.js".
    std::string key = "/" + entry.path().lexically_relative(kDist).generic_string();
    auto served = context.assets.lookup(key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(text_of(*served), read_file(entry.path())) << key;
  }
  // Every file found plus an equal entry count means the table holds nothing beyond the files on
  // disk.
  EXPECT_EQ(context.assets.entries().size(), files);
  // At least two files, so the test cannot pass vacuously on an empty build.
  EXPECT_GE(files, 2u);
}

TEST(AssetTable, APathOutsideTheTableYieldsNothing) {
  AppContext context = build_app_context();
  // Lookup is an exact key match: no case folding, no trailing slash, no folder keys, no '..'
  // resolution and no query stripping.
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/assets",
                           "/assets/", "/missing.js", "/../index.html", "/index.html?x=1"}) {
    EXPECT_FALSE(context.assets.lookup(path)) << path;
  }
}

TEST(AssetResponse, IndexCarriesThePolicyWithTheShellHashAndTheNonce) {
  AppContext context = build_app_context();
  const auto& security = context.config.security;
  ASSERT_EQ(security.csp, kPolicy);
  auto hash = bridge_script_hash();
  auto response = serve_asset(context.assets, security, hash, "/index.html", "Tm9uY2U9PQ==");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->mime_type, "text/html");
  // The nonce joins style-src as 'nonce-<value>' and the hash goes at the end of script-src; the
  // other directives pass through unchanged.
  EXPECT_EQ(response->content_security_policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline' "
            "'nonce-Tm9uY2U9PQ=='; font-src 'self' data:; script-src 'self' " +
                hash);
  std::string page = read_file(kDist / "index.html");
  ASSERT_NE(page.find(security.style_nonce_placeholder), std::string::npos);
  std::string expected = page;
  // Only the first placeholder is replaced, which is what the served body must match.
  expected.replace(expected.find(security.style_nonce_placeholder),
                   security.style_nonce_placeholder.size(), "Tm9uY2U9PQ==");
  EXPECT_EQ(text_of(response->body), expected);
}

TEST(AssetResponse, OtherFilesCarryNoPolicyAndTheirType) {
  AppContext context = build_app_context();
  for (const auto& entry : context.assets.entries()) {
    if (entry.path.ends_with(".html")) continue;
    // A dummy hash and nonce are passed; a non-HTML response must carry no policy despite them.
    auto response =
        serve_asset(context.assets, context.config.security, "'sha256-x'", entry.path, "n");
    ASSERT_TRUE(response) << entry.path;
    EXPECT_FALSE(response->content_security_policy) << entry.path;
    // Each built asset must get a specific type rather than the generic application/octet-stream.
    EXPECT_NE(response->mime_type, "application/octet-stream") << entry.path;
  }
  EXPECT_EQ(mime_type_for("/a/b.webp"), "image/webp");
  EXPECT_EQ(mime_type_for("/favicon.ico"), "image/vnd.microsoft.icon");
  EXPECT_EQ(mime_type_for("/assets/index.js"), "text/javascript");
}

TEST(AssetResponse, NoncesAreFreshAndTheShellHashIsItsScriptsDigest) {
  // Two calls differ, so each response can get its own nonce.
  EXPECT_NE(new_style_nonce(), new_style_nonce());
  auto hash = bridge_script_hash();
  // 53 is 8 for the opening quote and "sha256-", 44 for the base64 of a 32-byte digest, and 1 for
  // the closing quote.
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_EQ(hash, "'sha256-" + base64_encode(sha256(bridge_script())) + "'");
}

TEST(AppContext, HoldsTheConfiguration) {
  AppContext context = build_app_context();
  EXPECT_EQ(context.config.product_name, "Brackenwolde");
  EXPECT_EQ(context.config.version, "0.2.4");
  EXPECT_EQ(context.config.identifier, "app.brackenwolde.desktop");
  EXPECT_EQ(context.package.version, (SemanticVersion{0, 2, 4, ""}));
  EXPECT_EQ(context.package.description,
            "Brackenwolde — find rebuildable caches and move them to Trash");
  const auto& window = context.config.window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Brackenwolde");
  EXPECT_EQ(std::tie(window.width, window.height, window.min_width, window.min_height),
            std::make_tuple(960, 720, 720, 520));
  EXPECT_EQ(std::tie(window.background.red, window.background.green, window.background.blue,
                     window.background.alpha),
            std::make_tuple(0, 0, 0, 255));
  EXPECT_TRUE(window.resizable && window.decorated);
  EXPECT_FALSE(window.maximized || window.fullscreen || window.zoom_hotkeys || window.incognito);
  // 4096 bytes of RGBA are 1024 pixels at 4 bytes each.
  EXPECT_EQ(context.icon_rgba.size(), 4096u);
  EXPECT_EQ(context.config.updater.pubkey.size(), 152u);
  // The {{target}}, {{arch}} and {{current_version}} fields are left unexpanded in the
  // configuration.
  EXPECT_THAT(context.config.updater.endpoint,
              ::testing::EndsWith("/v1/updates/{{target}}/{{arch}}/{{current_version}}"));
}

}  // namespace
}  // namespace bw
