/*
 * Checks the asset table and configuration that build_app_context assembles. Every regular file
 * under the built UI directory must be served byte for byte under its slash-led relative path.
 * Lookups outside those exact keys must find nothing, and the configuration fields must hold fixed
 * expected values.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/app_context.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// The macro names the directory whose files the table must match.
const fs::path kDist = BW_UI_DIST;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps the bytes unchanged, so the comparison is exact.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AssetTable, ServesEveryBuiltFileByteForByte) {
  AppContext context = build_app_context();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string key = "/" + entry.path().lexically_relative(kDist).generic_string();
    auto served = context.assets.lookup(key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(text_of(*served), read_file(entry.path())) << key;
  }
  // Matching counts rule out entries the directory lacks, and the floor of two keeps an empty
  // build from passing trivially.
  EXPECT_EQ(context.assets.entries().size(), files);
  EXPECT_GE(files, 2u);
}

TEST(AssetTable, APathOutsideTheTableYieldsNothing) {
  AppContext context = build_app_context();
  // Lookups are exact: a missing leading slash, other letter case, a trailing slash, a directory,
  // a parent segment or a query string each miss.
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/assets",
                           "/assets/", "/missing.js", "/../index.html", "/index.html?x=1"}) {
    EXPECT_FALSE(context.assets.lookup(path)) << path;
  }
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
  EXPECT_EQ(context.icon_rgba.size(), 4096u);
  EXPECT_EQ(context.config.updater.pubkey.size(), 152u);
  EXPECT_THAT(context.config.updater.endpoint,
              ::testing::EndsWith("/v1/updates/{{target}}/{{arch}}/{{current_version}}"));
}

}  // namespace
}  // namespace bw
