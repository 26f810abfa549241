#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "registry/category_registry.hpp"
#include "registry/category_table.hpp"
#include "sizing/path_size.hpp"
#include "sizing/size_cache.hpp"
#include "system_categories/system_categories.hpp"
#include "system_categories/system_scans.hpp"
#include "testing/category_fixture.hpp"
#include "testing/process_probe.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;

class ToolCategories : public testing::CategoryTest {
 protected:
  // A fake docker that notes its arguments and then runs `body`.
  void docker(std::string_view body) {
    // The script first writes each argument on its own line to docker-args, overwriting the
    // earlier note, so docker_args() reflects only the latest run; calling docker again in a test
    // swaps in the new body.
    tool("docker", "printf '%s\\n' \"$@\" > '" + (tools_ / "docker-args").string() + "'\n" +
                       std::string(body));
  }
  // Reads back the whole note, giving an empty string if no note was written.
  std::string docker_args() const {
    std::ifstream in(tools_ / "docker-args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// With no docker written to tools_, the category reports unavailable and its scan gives nothing.
TEST_F(ToolCategories, DockerWithoutTheProgramIsUnavailable) {
  const CategoryPtr category = find_category("docker_unused");
  EXPECT_FALSE(category->is_available());
  EXPECT_TRUE(category->scan().empty());
}

// A daemon error with a non-zero exit still counts as an available tool; the scan turns the
// failure into one zero-byte, unselected placeholder with no path and no action.
TEST_F(ToolCategories, DockerWhoseEngineIsStoppedGivesOnlyThePseudoItem) {
  docker(
      "echo 'Cannot connect to the Docker daemon. Is the docker daemon running?' >&2\n"
      "exit 1");
  const CategoryPtr category = find_category("docker_unused");
  ASSERT_TRUE(category->is_available());
  const std::vector<CatalogItem> items = category->scan();
  ASSERT_EQ(items.size(), 1u);
  const CatalogItem& item = items[0];
  EXPECT_EQ(item.id, "docker:daemon_down");
  EXPECT_EQ(item.category_id, "docker_unused");
  EXPECT_EQ(item.display_name, "Start Docker to measure");
  EXPECT_EQ(item.tier, Tier::optional);
  EXPECT_EQ(item.logical_kind, LogicalKind::docker_image);
  EXPECT_EQ(item.bytes, 0u);
  EXPECT_EQ(item.path, std::nullopt);
  EXPECT_EQ(item.rebuild_hint, "Docker daemon is not running.");
  EXPECT_EQ(item.action_key, std::nullopt);
  EXPECT_FALSE(item.selected_by_default);
  // The exact argument list: system df with a JSON format, one argument per line as the script
  // records them.
  EXPECT_EQ(docker_args(), "system\ndf\n--format\n{{json .}}\n");

  // A docker that cannot even be started is the same.
  testing::write_file(tools_ / "docker",
                      "\x7f"
                      "ELF but not a program");
  // owner_all makes the file executable, so the scan gets as far as launching it and the launch
  // itself fails; this still gives the daemon_down item.
  std::filesystem::permissions(tools_ / "docker", std::filesystem::perms::owner_all);
  EXPECT_EQ(scan_docker_unused(category_row("docker_unused")).at(0).id, "docker:daemon_down");
}

TEST_F(ToolCategories, DockerReportBecomesPruneItems) {
  // The first line ends in CRLF, one line is plain text and the last has no newline, yet Images
  // and Build Cache are still read. Containers at 0B and the Local Volumes line give no item.
  // Units are decimal: 1.2GB is 1,200,000,000 bytes.
  docker(R"sh(printf '%s\r\n' '{"Reclaimable":"1.2GB (45%)","Type":"Images"}'
printf '%s\n' '{"Reclaimable":"0B","Type":"Containers"}'
printf '%s\n' '{"Reclaimable":"120GB (100%)","Type":"Local Volumes"}'
printf '%s\n' 'WARNING: something'
printf '%s' '{"Reclaimable":"2.5GB (100%)","Type":"Build Cache"}')sh");
  const std::vector<CatalogItem> items = find_category("docker_unused")->scan();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "docker:prune_images");
  EXPECT_EQ(items[0].bytes, 1'200'000'000u);
  EXPECT_EQ(items[1].id, "docker:prune_build_cache");
  EXPECT_EQ(items[1].display_name, "Build cache");
  EXPECT_EQ(items[1].bytes, 2'500'000'000u);
  EXPECT_EQ(items[1].action_key, "docker:prune_build_cache");

  // Nothing reclaimable, or no report at all from an engine that answered: no items.
  docker(
      R"sh(printf '%s\n' '{"Reclaimable":"0B","Type":"Images"}' '{"Reclaimable":"0B","Type":"Containers"}' '{"Reclaimable":"0B","Type":"Build Cache"}')sh");
  // All-zero amounts give an empty list rather than the placeholder, because the engine answered.
  EXPECT_TRUE(scan_docker_unused(category_row("docker_unused")).empty());
  // A docker that exits 0 with no output also counts as an engine that answered, so no placeholder
  // appears.
  docker("true");
  EXPECT_TRUE(scan_docker_unused(category_row("docker_unused")).empty());
}

// The category's budget is 60 seconds; a limit of a fraction of a second shows the same path.
TEST_F(ToolCategories, DockerThatNeverAnswersIsStoppedAtItsLimit) {
  docker("echo $$ > '" + (tools_ / "docker-pid").string() + "'\nexec /bin/sleep 60");
  const auto begin = std::chrono::steady_clock::now();
  // A 300ms limit replaces the 60-second budget; the timed-out scan returns nothing and raises
  // scan_partial_flag instead of giving the placeholder.
  EXPECT_TRUE(scan_docker_unused(category_row("docker_unused"), 300ms).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_TRUE(scan_partial_flag);
  // Waits up to 1s for the pid file, then up to 2s for that process to end.
  const auto pid = testing::pid_written_to(tools_ / "docker-pid", 1s);
  ASSERT_TRUE(pid);
  EXPECT_TRUE(testing::ends_within(*pid, 2s)) << "docker was left running";
}

// Amounts beyond the volume that holds the home cannot be on this machine: not offered.
TEST_F(ToolCategories, DockerAmountsBeyondTheHomesVolumeAreRefused) {
  // A huge unit amount, an exponent string and a bare JSON number at the uint64 maximum are all
  // refused, so none of them gives an item.
  docker(R"sh(printf '%s\n' '{"Reclaimable":"999999999999TB","Type":"Images"}'
printf '%s\n' '{"Reclaimable":"1e30","Type":"Containers"}'
printf '%s\n' '{"Reclaimable":18446744073709551615,"Type":"Build Cache"}')sh");
  EXPECT_TRUE(find_category("docker_unused")->scan().empty());

  // A refused line does not discard the others: 1.5kB still gives 1500 bytes.
  docker(R"sh(printf '%s\n' '{"Reclaimable":"1e30","Type":"Images"}'
printf '%s\n' '{"Reclaimable":"1.5kB","Type":"Build Cache"}')sh");
  const std::vector<CatalogItem> items = find_category("docker_unused")->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "docker:prune_build_cache");
  EXPECT_EQ(items[0].bytes, 1500u);
}

// ios_sim_unused depends only on xcrun being present; even an xcrun that fails, with no simulator
// data at all, still gives the delete action as one zero-byte item.
TEST_F(ToolCategories, SimulatorsGiveTheDeleteActionWheneverXcrunIsThere) {
  const CategoryPtr category = find_category("ios_sim_unused");
  EXPECT_FALSE(category->is_available());
  EXPECT_TRUE(category->scan().empty());

  tool("xcrun", "exit 1");
  ASSERT_TRUE(category->is_available());
  const std::vector<CatalogItem> items = category->scan();  // no simulators at all
  ASSERT_EQ(items.size(), 1u);
  const CatalogItem& item = items[0];
  EXPECT_EQ(item.id, "cli:xcrun:simctl_delete_unavailable");
  EXPECT_EQ(item.action_key, "xcrun:simctl_delete_unavailable");
  EXPECT_EQ(item.display_name, "Delete unavailable simulators");
  EXPECT_EQ(item.category_id, "ios_sim_unused");
  EXPECT_EQ(item.tier, Tier::rebuildable);
  EXPECT_EQ(item.logical_kind, LogicalKind::cli_action);
  EXPECT_EQ(item.bytes, 0u);
  EXPECT_EQ(item.path, std::nullopt);
  EXPECT_EQ(item.rebuild_hint, "Unavailable simulators will be deleted via simctl.");
  EXPECT_FALSE(testing::partial_flag());
}

TEST_F(ToolCategories, ASimulatorWalkOutOfTimeOnlyMarksThePartialFlag) {
  tool("xcrun", "exit 0");
  data("Library/Developer/CoreSimulator/Devices/1111-AAAA/data/Containers/app.bin");
  data("Library/Developer/CoreSimulator/Devices/2222-BBBB/device.plist");

  // Two device folders still give one item, and a walk that finishes in time leaves the partial
  // flag clear.
  EXPECT_EQ(scan_simulators(category_row("ios_sim_unused")).size(), 1u);
  EXPECT_FALSE(testing::partial_flag());

  clear_size_cache();  // the first walk's figures would answer at once
  // A zero limit stops the walk at once: the flag is set, and the item stays with bytes 0.
  const std::vector<CatalogItem> items = scan_simulators(category_row("ios_sim_unused"), 0ns);
  EXPECT_TRUE(testing::partial_flag());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, 0u);

  // Without xcrun the walk still runs and may mark the scan, but there is nothing to offer.
  std::filesystem::remove(tools_ / "xcrun");
  // The flag persists across scans, so it is cleared here before checking that this walk sets it
  // again.
  testing::clear_partial_flag();
  EXPECT_TRUE(scan_simulators(category_row("ios_sim_unused"), 0ns).empty());
  EXPECT_TRUE(testing::partial_flag());
}

}  // namespace
}  // namespace bw
