/*
 * Tests the readers of Docker's disk-usage output. parse_docker_size_text takes the first word of
 * a size text as a number with an optional unit in any letter case, decimal (kB, MB, GB, TB) or
 * binary (KiB to TiB); it cuts the result toward zero and clamps it between 0 and the uint64
 * maximum. parse_docker_df_output reads one JSON object per line and keeps the last Reclaimable
 * amount of each known Type in DockerReclaimable, ordered containers, images, build cache.
 * docker_prune_items then turns each nonzero amount into an optional catalog item, in that same
 * order.
 */
#include "system_categories/docker_df.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "registry/category_table.hpp"

namespace bw {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct SizeCase {
  std::string text;
  std::uint64_t bytes;
};

TEST(DockerSizeText, ReadsTheFirstWordWithItsUnit) {
  // Worked values: 1.5GiB is 1.5 × 1,073,741,824 = 1,610,612,736. 17179869184GiB is 2^34 × 2^30 =
  // 2^64, which clamps to kMax. 1e19 is still below 2^64 and is kept exactly.
  const SizeCase cases[] = {
      {"0B", 0},
      {"2.5GB (100%)", 2'500'000'000},
      {"1.2GB (45%)", 1'200'000'000},
      {"1.5kB", 1500},
      {"3MiB", 3'145'728},
      {"512B", 512},
      {"42", 42},
      {"  7kb\t(1%)", 7000},
      {"1TiB", 1'099'511'627'776},
      {"2tb", 2'000'000'000'000},
      {"1.5GiB", 1'610'612'736},
      {"4MB", 4'000'000},
      {"2KIB", 2048},
      {"+3kb", 3000},
      {".5kb", 500},
      {"1e3b", 1000},
      {"\u00a05MB", 5'000'000},  // no-break space separates words too
      {"\u3000"
       "8b\u2003junk",
       8},
      // No number: zero.
      {"", 0},
      {"   ", 0},
      {"GB", 0},
      {"abc", 0},
      {"N/A", 0},
      {"1,5GB", 0},
      {"++3kb", 0},
      {"+-3kb", 0},
      {"3 GB", 3},  // the unit in a second word is not read
      {"5PB", 0},   // an unknown unit leaves "5p", which is no number
      {"5MB\xff", 0},
      // Truncated toward zero, never negative, never wrapped.
      {"0.9b", 0},
      {"1.0000001kb", 1000},
      {"-5GB", 0},
      {"-0b", 0},
      {"nan", 0},
      {"NaNGB", 0},
      {"inf", kMax},
      {"-inf", 0},
      {"1e19b", 10'000'000'000'000'000'000u},
      {"18446744073709551615", kMax},  // rounds to 2^64 as a double
      {"2e19", kMax},
      {"1e30GB", kMax},
      {"1e400", kMax},
      {"1e-400tb", 0},
      {"0.000e99999999999999999999kb", 0},
      {"17179869184GiB", kMax},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(parse_docker_size_text(c.text), c.bytes) << '"' << c.text << '"';
  }
}

TEST(DockerDfOutput, KeepsTheLastAmountOfEachKnownType) {
  // The later "Images" line replaces the first, giving 300,000,000. Lowercase "images", "Local
  // Volumes", the line that is not JSON and the object followed by trailing text add nothing. The
  // final Containers line with a plain integer 77 replaces "0B".
  const std::string output =
      R"j({"Active":"1","Reclaimable":"1.2GB (45%)","Size":"2.6GB","TotalCount":"4","Type":"Images"})j"
      "\r\n"
      R"j({"Reclaimable":"0B","Type":"Containers"})j"
      "\n"
      R"j({"Reclaimable":"9.9TB (100%)","Type":"Local Volumes"})j"
      "\n"
      "not json at all\n"
      R"j({"Reclaimable":"2.5GB (100%)","Type":"Build Cache"})j"
      "\n"
      R"j({"Reclaimable":"300MB","Type":"Images"})j"
      "\r\n"
      "\n"
      R"j({"Reclaimable":"1kB","Type":"images"})j"
      "\n"
      R"j({"Reclaimable":"1kB"} trailing)j"
      "\n"
      R"j({"Reclaimable":77,"Type":"Containers"})j";
  EXPECT_EQ(parse_docker_df_output(output), (DockerReclaimable{77, 300'000'000, 2'500'000'000}));
}

TEST(DockerDfOutput, ReadsOnlyStringsAndNonNegativeIntegersAsAmounts) {
  struct Case {
    std::string line;
    DockerReclaimable expected;
  };
  // String amounts are read as size texts and JSON integers up to the uint64 maximum are taken as
  // bytes. Negative, fractional, boolean and array amounts add nothing, and so do a missing
  // amount, a Type that is not a string, a line that is not an object, and "Build  Cache" with two
  // spaces. A trailing CR is allowed.
  const Case cases[] = {
      {R"j({"Type":"Images","Reclaimable":"2kB"})j", {0, 2000, 0}},
      {R"j({"Type":"Images","Reclaimable":18446744073709551615})j", {0, kMax, 0}},
      {R"j({"Type":"Images","Reclaimable":-5})j", {}},
      {R"j({"Type":"Images","Reclaimable":5.5})j", {}},
      {R"j({"Type":"Images","Reclaimable":true})j", {}},
      {R"j({"Type":"Images","Reclaimable":["2kB"]})j", {}},
      {R"j({"Type":"Images"})j", {}},
      {R"j({"Type":["Images"],"Reclaimable":"2kB"})j", {}},
      {R"j(["Images","2kB"])j", {}},
      {R"j("Images")j", {}},
      {R"j({"Type":"Build Cache","Reclaimable":"1MiB"})j", {0, 0, 1'048'576}},
      {R"j({"Type":"Build  Cache","Reclaimable":"1MiB"})j", {}},
      {"{\"Type\":\"Containers\",\"Reclaimable\":\"3B\"}\r", {3, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_docker_df_output(c.line), c.expected) << c.line;
  }
  // A later line of a type replaces the earlier one, even with a zero.
  EXPECT_EQ(parse_docker_df_output("{\"Type\":\"Images\",\"Reclaimable\":\"5B\"}\n"
                                   "{\"Type\":\"Images\",\"Reclaimable\":\"0B\"}\n"),
            DockerReclaimable{});
  // Bytes that are not UTF-8 do not spoil the line around them.
  EXPECT_EQ(
      parse_docker_df_output("{\"Type\":\"Images\",\"Size\":\"\xff\",\"Reclaimable\":\"5B\"}"),
      (DockerReclaimable{0, 5, 0}));
}

TEST(DockerPruneItems, OneActionItemPerNonZeroAmountInFixedOrder) {
  // With all amounts zero there are no items.
  EXPECT_TRUE(docker_prune_items(category_row("docker_unused"), {}).empty());
  // The zero amount for images is skipped, so the two items are containers and then build cache.
  const auto items = docker_prune_items(category_row("docker_unused"), {10, 0, 30});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "docker:prune_containers");
  EXPECT_EQ(items[0].action_key, "docker:prune_containers");
  EXPECT_EQ(items[0].display_name, "Stopped containers");
  EXPECT_EQ(items[0].bytes, 10u);
  EXPECT_EQ(items[1].id, "docker:prune_build_cache");
  EXPECT_EQ(items[1].display_name, "Build cache");
  for (const CatalogItem& item : items) {
    EXPECT_EQ(item.category_id, "docker_unused");
    EXPECT_EQ(item.tier, Tier::optional);
    EXPECT_EQ(item.logical_kind, LogicalKind::docker_image);
    EXPECT_EQ(item.path, std::nullopt);
    EXPECT_EQ(item.file_count, 0u);
    EXPECT_FALSE(item.selected_by_default);
    ASSERT_TRUE(item.rebuild_hint.has_value());
    EXPECT_EQ(*item.rebuild_hint,
              "Unused images/containers/build cache only \u2014 never named volumes.");
    // The em dash takes three bytes in UTF-8, so the 64-character hint is 66 bytes.
    EXPECT_EQ(item.rebuild_hint->size(), 66u);
  }
  const auto all = docker_prune_items(category_row("docker_unused"), {1, 2, 3});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].id, "docker:prune_images");
  EXPECT_EQ(all[1].display_name, "Unused images");
  EXPECT_EQ(all[1].bytes, 2u);
}

}  // namespace
}  // namespace bw
