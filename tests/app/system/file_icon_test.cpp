/*
 * Tests file_icon_data_url, which returns an icon as a PNG in a base64 data URL for a file or
 * folder. Each URL is decoded with GdkPixbuf to check its pixel size. Every test gets a fresh
 * temporary folder with one text file and a folder holding an empty .png file.
 */
#include "system/file_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "data:image/png;base64,";

// The width and height of the PNG in a data URL; {0, 0} when it is not one.
std::pair<int, int> png_size(const std::string& url) {
  if (!url.starts_with(kPrefix)) return {0, 0};
  gsize length = 0;
  // Only the part after the prefix is base64.
  guchar* bytes = g_base64_decode(url.c_str() + kPrefix.size(), &length);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  std::pair<int, int> size{0, 0};
  // The loader must be closed on both branches before it is released, and size stays {0, 0} when
  // the bytes do not load as a PNG.
  if (gdk_pixbuf_loader_write(loader, bytes, length, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
    if (picture != nullptr) size = {gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture)};
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  g_free(bytes);
  return size;
}

class FileIconTest : public ::testing::Test {
 protected:
  FileIconTest() {
    testing::write_file(dir_ / "notes.txt", "plain text\n");
    testing::write_file(dir_ / "Album" / "photo.png", "");
  }
  testing::TempDir dir_;
};

TEST_F(FileIconTest, TheRequestedSizeIsClampedTo32Through128) {
  const struct {
    std::optional<std::uint32_t> size;
    int pixels;
  } cases[] = {{16, 32}, {500, 128}, {std::nullopt, 64}, {0, 32}, {32, 32}, {77, 77}, {128, 128}};
  for (const fs::path& path : {dir_ / "notes.txt", dir_ / "Album"}) {
    for (const auto& c : cases) {
      const auto url = file_icon_data_url(path, c.size);
      ASSERT_TRUE(url) << path << ": " << url.error().message();
      EXPECT_EQ(png_size(*url), std::make_pair(c.pixels, c.pixels))
          << path << " size " << c.size.value_or(0);
    }
  }
}

TEST_F(FileIconTest, AMissingItemHasNoIcon) {
  // A link to nothing counts as missing, just like a removed file.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  for (const fs::path& path : {dir_ / "gone.txt", dir_ / "dangling"}) {
    const auto url = file_icon_data_url(path, 64);
    ASSERT_FALSE(url) << path;
    EXPECT_EQ(url.error().message(), "This file is no longer available");
  }
  // icon_job_failure puts its fixed lead-in before the given text.
  EXPECT_EQ(icon_job_failure("task cancelled").message(),
            "Could not load the macOS file icon: task cancelled");
}

TEST_F(FileIconTest, SeveralIconsAreMadeAtOnce) {
  std::vector<std::future<std::expected<std::string, EngineError>>> icons;
  // Sizes 32 to 47 alternate between the two files on separate threads. The results are read in
  // launch order, so each one must come out at its own size.
  for (std::uint32_t size = 32; size < 48; ++size) {
    const fs::path path = size % 2 == 0 ? dir_ / "notes.txt" : dir_ / "Album" / "photo.png";
    icons.push_back(
        std::async(std::launch::async, [path, size] { return file_icon_data_url(path, size); }));
  }
  int size = 32;
  for (auto& icon : icons) {
    const auto url = icon.get();
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(png_size(*url), std::make_pair(size, size));
    ++size;
  }
}

}  // namespace
}  // namespace bw
