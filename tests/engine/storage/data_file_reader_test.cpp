/*
 * Checks that DataFileReader hands back a file in pieces that join to its exact content, and that
 * open refuses the same kinds of path that read_data_file refuses.
 */
#include "storage/data_file_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "storage/whole_file.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

std::string read_in_pieces(DataFileReader& reader) {
  std::string bytes;
  // An empty piece ends the reading, so a zero-byte file yields no pieces and the result is empty.
  for (std::string_view piece; !(piece = reader.next()).empty();) bytes.append(piece);
  return bytes;
}

TEST(DataFileReader, ThePiecesMakeUpTheWholeFile) {
  testing::TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{300'000}}) {
    std::string content(size, 'x');
    // Every 977th byte is varied so that a piece repeated, dropped or out of order would change
    // the result.
    for (std::size_t i = 0; i < size; i += 977) content[i] = static_cast<char>(i % 251);
    ASSERT_TRUE(write_whole_file(dir / "data.json", content));
    auto reader = DataFileReader::open(dir / "data.json");
    ASSERT_TRUE(reader) << size;
    EXPECT_EQ(read_in_pieces(*reader), content) << size;
    EXPECT_FALSE(reader->failed());
  }
}

TEST(DataFileReader, RefusesWhatReadDataFileRefuses) {
  testing::TempDir dir;
  EXPECT_EQ(DataFileReader::open(dir / "missing.json").error().value(), ENOENT);
  EXPECT_EQ(DataFileReader::open(dir.path()).error(), std::errc::invalid_argument);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(DataFileReader::open(dir / "pipe").error(), std::errc::invalid_argument);
  ASSERT_TRUE(write_whole_file(dir / "big.json", "{}"));
  // resize_file makes a file one byte past kDataFileCap without writing its data, and open refuses
  // it by size with file_too_large.
  fs::resize_file(dir / "big.json", kDataFileCap + 1);  // sparse
  EXPECT_EQ(DataFileReader::open(dir / "big.json").error(), std::errc::file_too_large);
}

}  // namespace
}  // namespace bw
