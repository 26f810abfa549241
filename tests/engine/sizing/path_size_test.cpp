/*
 * Checks the time and size conversions: nanoseconds truncate to milliseconds, and times before the
 * epoch or with a nanosecond field of a whole second or more give nothing. Results too large to
 * hold saturate.
 */
#include "sizing/path_size.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

TEST(SystemTimeToMs, ConvertsWithIntegerDivisionAndRejectsTimesBeforeTheEpoch) {
  // 999,999,999 ns truncates to 999 ms, so {1, 999999999} gives 1999, not 2000.
  EXPECT_EQ(system_time_to_ms({1, 999'999'999}), 1999u);
  EXPECT_EQ(system_time_to_ms({1'700'000'000, 123'456'789}), 1'700'000'000'123u);
  EXPECT_EQ(system_time_to_ms({0, 0}), 0u);
  EXPECT_EQ(system_time_to_ms({-1, 500'000'000}), std::nullopt);
  EXPECT_EQ(system_time_to_ms({std::numeric_limits<std::int64_t>::max(), 0}),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(file_time_of({5, 1'000'000'000}), std::nullopt);
  EXPECT_EQ(file_time_from_ms(1999), (FileTime{1, 999'000'000}));
}

TEST(MtimeMsOf, IsTheLinksOwnAndAbsentWhenUnreadable) {
  testing::TempDir dir;
  testing::write_file(dir / "f");
  testing::set_mtime(dir / "f", 1'600'000'000, 250'000'000);
  std::filesystem::create_symlink(dir / "f", dir / "link");
  // The link's time is the link's own, as lstat reports it.
  EXPECT_EQ(mtime_ms_of(dir / "f"), 1'600'000'000'250u);
  // The size cache keys on it: a link's target must not stand in for the link.
  EXPECT_NE(mtime_ms_of(dir / "link"), 1'600'000'000'250u);
  EXPECT_EQ(mtime_ms_of(dir / "absent"), std::nullopt);
}

TEST(AllocatedSize, CountsLengthOnlyWithoutBlocks) {
  EXPECT_EQ(allocated_size(0, 100), 100u);
  // With blocks, the size is 512 bytes per block, so 8 blocks give 4096. With no blocks the length
  // counts, and an overflowing product saturates.
  EXPECT_EQ(allocated_size(8, 100), 4096u);
  EXPECT_EQ(allocated_size(std::numeric_limits<std::uint64_t>::max() / 100, 1),
            std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace bw
