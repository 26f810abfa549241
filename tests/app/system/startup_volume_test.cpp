/*
 * Tests how the startup volume is worked out from three sources in order: JSON printed by
 * osascript, a plist printed by diskutil, and the local file systems listed in mountinfo. Each
 * parser is first checked on fixed text. StartupVolumePrograms then writes scripts into a
 * temporary folder set as PATH and points the SystemProgram entries at them, so startup_volumes
 * runs its whole fallback chain. The last tests check the mountinfo parser and the rule for which
 * file system types count as local disks.
 */
#include "system/startup_volume.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <optional>
#include <string>

#include "platform/volumes.hpp"
#include "system/property_list.hpp"
#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/temp_home.hpp"

namespace bw {

// Lets gtest print a VolumeInfo in failure messages; it sits in namespace bw so lookup finds it.
void PrintTo(const VolumeInfo& v, std::ostream* out) {
  *out << "{" << v.name << ", " << v.mount << ", " << v.total_bytes << ", " << v.used_bytes << ", "
       << v.free_bytes << "}";
}

namespace {

constexpr std::string_view kPlistHead =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)";

// Wraps the given key and value members in the plist header and the closing tags.
std::string plist(std::string_view members) {
  return std::string(kPlistHead) + std::string(members) + "</dict>\n</plist>\n";
}

// A fixture program that prints `output` and exits with `status`.
void fake_program(const std::filesystem::path& path, std::string_view output, int status = 0) {
  testing::write_file(path.parent_path() / (path.filename().string() + ".out"), output);
  testing::write_script(path, "/bin/cat \"$0.out\"\nexit " + std::to_string(status) + "\n");
}

// Every expected answer below is the root mount "/"; the fields are name, mount, total, used and
// free, in that order.
VolumeInfo root(std::string name, std::uint64_t total, std::uint64_t used, std::uint64_t free) {
  return VolumeInfo{std::move(name), "/", total, used, free};
}

TEST(StartupVolume, ScriptOutputTakesTheFirstJsonLine) {
  const struct {
    const char* name;
    std::string output;
    std::optional<VolumeInfo> volume;
  } cases[] = {
      {"text before the JSON line",
       "warming up\r\n  "
       "{\"total\":1000,\"free\":400,\"name\":\"Work\"}\r\n{\"total\":5,\"free\":1}\n",
       root("Work", 1000, 600, 400)},
      {"empty name kept", R"({"total":10,"free":20,"name":""})", root("", 10, 0, 20)},
      {"name not text", R"({"total":10,"free":2,"name":7})", root("Macintosh HD", 10, 8, 2)},
      {"total 0", R"({"total":0,"free":0,"name":"x"})", std::nullopt},
      {"negative free", R"({"total":10,"free":-1})", std::nullopt},
      {"fraction", R"({"total":10.5,"free":1})", std::nullopt},
      {"first JSON line broken, later one ignored", "{oops\n{\"total\":1,\"free\":1}\n",
       std::nullopt},
      {"no JSON line", "nothing here\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(volume_from_script_output(c.output), c.volume) << c.name;
  }
}

TEST(StartupVolume, DiskutilPlistGivesContainerSizeElseTotalSize) {
  const struct {
    const char* name;
    std::string output;
    std::optional<VolumeInfo> volume;
  } cases[] = {
      {"container",
       plist("<key>VolumeName</key><string>Data</string>\n"
             "<key>APFSContainerSize</key><integer>900</integer>\n"
             "<key>APFSContainerFree</key><integer>300</integer>\n"
             "<key>TotalSize</key><integer>5</integer>\n"),
       root("Data", 900, 600, 300)},
      {"only TotalSize", plist("<key>TotalSize</key><integer>700</integer>\n"),
       root("Macintosh HD", 700, 700, 0)},
      {"capacity 0 is accepted", plist("<key>TotalSize</key><integer>0</integer>"),
       root("Macintosh HD", 0, 0, 0)},
      {"negative container size falls to TotalSize",
       plist("<key>APFSContainerSize</key><integer>-1</integer>"
             "<key>TotalSize</key><integer>8</integer><key>VolumeName</key><true/>"
             "<key>Nested</key><dict><key>a</key><array><string>x</string></array></dict>"),
       root("Macintosh HD", 8, 8, 0)},
      {"free larger than capacity",
       plist("<key>TotalSize</key><integer>8</integer>"
             "<key>APFSContainerFree</key><integer>9</integer>"),
       root("Macintosh HD", 8, 0, 9)},
      {"no capacity", plist("<key>VolumeName</key><string>x</string>"), std::nullopt},
      {"top level not a dict", "<plist><array/></plist>", std::nullopt},
      {"key without value", plist("<key>TotalSize</key>"), std::nullopt},
      {"not XML", "TotalSize: 5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(volume_from_diskutil_plist(c.output), c.volume) << c.name;
  }
}

TEST(StartupVolume, MountedListPrefersTheRootThenTheFirst) {
  const std::vector<MountedVolume> with_root = {{"", "/mnt/usb", 10, 4}, {"", "/", 100, 30}};
  // The root mount wins even when listed second; an unnamed root is called "/", and 100 minus 30
  // free gives 70 used.
  EXPECT_EQ(volume_from_mounted(with_root), (VolumeInfo{"/", "/", 100, 70, 30}));
  const std::vector<MountedVolume> without_root = {{"Backup", "/mnt/b", 10, 40},
                                                   {"", "/mnt/c", 5, 1}};
  // With no root the first entry is taken, and free 40 above total 10 gives 0 used.
  EXPECT_EQ(volume_from_mounted(without_root), (VolumeInfo{"Backup", "/mnt/b", 10, 0, 40}));
  const std::vector<MountedVolume> unnamed = {{"", "/media/disk two", 3, 1}};
  // An unnamed mount takes the last component of its mount path.
  EXPECT_EQ(volume_from_mounted(unnamed)->name, "disk two");
  EXPECT_EQ(volume_from_mounted({}), std::nullopt);
}

class StartupVolumePrograms : public ::testing::Test {
 protected:
  testing::TempDir bin_;
  // PATH is set to bin_ only, so a program found by bare name can only be one of the fixture
  // scripts.
  testing::ScopedEnv path_{"PATH", bin_.path().string()};
};

TEST_F(StartupVolumePrograms, SourcesAreAskedInOrder) {
  const std::string disk_plist = plist("<key>TotalSize</key><integer>700</integer>");
  const struct {
    const char* name;
    std::optional<std::string> script;  // nullopt: the program fails
    std::optional<std::string> diskutil;
    std::optional<VolumeInfo> expected;  // nullopt: the mounted volumes' answer
  } cases[] = {
      {"script answers", "note\n{\"total\":1000,\"free\":250,\"name\":\"Mac\"}\n", disk_plist,
       root("Mac", 1000, 750, 250)},
      {"script total 0 falls to diskutil", R"({"total":0,"free":0})", disk_plist,
       root("Macintosh HD", 700, 700, 0)},
      {"both fail: the mounted volumes", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A source with no output in the case exits with status 1 so that it counts as failed.
    fake_program(bin_ / "osascript-abs", c.script.value_or(""), c.script ? 0 : 1);
    fake_program(bin_ / "diskutil-abs", c.diskutil.value_or(""), c.diskutil ? 0 : 1);
    testing::ScopedProgram osascript(SystemProgram::osascript, bin_ / "osascript-abs");
    testing::ScopedProgram diskutil(SystemProgram::diskutil, bin_ / "diskutil-abs");
    const std::vector<VolumeInfo> volumes = startup_volumes();
    ASSERT_EQ(volumes.size(), 1u) << c.name;
    if (c.expected) {
      EXPECT_EQ(volumes[0], *c.expected) << c.name;
    } else {
      // The mounted answer depends on this machine, so only mount and name are compared; sizes can
      // change between the two reads.
      const auto mounted = volume_from_mounted(list_local_volumes());
      ASSERT_TRUE(mounted.has_value());
      EXPECT_EQ(volumes[0].mount, mounted->mount) << c.name;
      EXPECT_EQ(volumes[0].name, mounted->name) << c.name;
    }
  }
}

// The configured paths do not exist, yet the answer comes from the script of the same bare name on
// PATH.
TEST_F(StartupVolumePrograms, AProgramThatCannotStartIsTriedByItsBareName) {
  fake_program(bin_ / "osascript", "{\"total\":64,\"free\":16,\"name\":\"On PATH\"}\n");
  testing::ScopedProgram osascript(SystemProgram::osascript, bin_ / "missing" / "osascript");
  testing::ScopedProgram diskutil(SystemProgram::diskutil, bin_ / "missing" / "diskutil");
  EXPECT_EQ(startup_volumes(), std::vector<VolumeInfo>{root("On PATH", 64, 48, 16)});

  // With osascript gone from PATH as well, diskutil is the one found by its bare name.
  std::filesystem::remove(bin_ / "osascript");
  fake_program(bin_ / "diskutil", plist("<key>TotalSize</key><integer>9</integer>"));
  EXPECT_EQ(startup_volumes(), std::vector<VolumeInfo>{root("Macintosh HD", 9, 9, 0)});
}

TEST_F(StartupVolumePrograms, ReplyIsACompactList) {
  // The list is written with no spaces, and the fields appear in this order.
  EXPECT_EQ(volumes_json({root("Mac", 10, 4, 6)}),
            R"([{"name":"Mac","mount":"/","total_bytes":10,"used_bytes":4,"free_bytes":6}])");
  EXPECT_EQ(volumes_json({}), "[]");
}

TEST(MountedVolumes, OnlyLocalFileSystemsWithSpaceAreListed) {
  testing::TempDir dir;
  const std::filesystem::path a = dir / "disk a";
  const std::filesystem::path b = dir / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  // A label link pointing at a device node whose number the fixture table uses.
  struct stat null_device {};
  ASSERT_EQ(::stat("/dev/null", &null_device), 0);
  // The major:minor numbers of /dev/null, used below as the device field of the btrfs line so its
  // label link matches.
  const std::string null_numbers =
      std::to_string(major(null_device.st_rdev)) + ":" + std::to_string(minor(null_device.st_rdev));
  std::filesystem::create_directories(dir / "labels");
  // The link name holds an escaped space, and the expected name "Photo Disk" shows it is
  // unescaped.
  std::filesystem::create_symlink("/dev/null", dir / "labels" / "Photo\\x20Disk");

  // mountinfo writes a space in a mount path as \040.
  const std::string a_field = (dir.path() / "disk\\040a").string();
  // proc, tmpfs and nfs4 lines are dropped by type, and the xfs line names a mount that does not
  // exist. The ext4 line at "disk a" has no label link for its device, and the garbage line is
  // skipped. That leaves a unnamed and b named from its label.
  const std::string mountinfo =
      "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
      "25 23 0:23 / " +
      b.string() +
      " rw,relatime - tmpfs tmpfs rw\n"
      "27 1 254:0 / " +
      a_field +
      " rw,relatime shared:1 master:2 - ext4 /dev/vda rw\n"
      "28 1 0:50 / /net rw - nfs4 server:/export rw\n"
      "29 1 " +
      null_numbers + " /sub " + b.string() +
      " rw - btrfs /dev/sdz1 rw\n"
      "30 1 9:9 / /nowhere/at/all rw - xfs /dev/sdy rw\n"
      "garbage line\n";
  const std::vector<MountedVolume> volumes = volumes_from_mountinfo(mountinfo, dir / "labels");
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].mount, a);
  EXPECT_EQ(volumes[0].name, "");
  EXPECT_EQ(volumes[1].mount, b);
  EXPECT_EQ(volumes[1].name, "Photo Disk");

  struct statvfs space {};
  ASSERT_EQ(::statvfs(a.c_str(), &space), 0);
  // The total is the block count times the fragment size from statvfs.
  EXPECT_EQ(volumes[0].total_bytes, space.f_blocks * space.f_frsize);
  EXPECT_GT(volumes[0].total_bytes, 0u);
}

TEST(MountedVolumes, TheRuleKeepsDiskFileSystemsOnly) {
  // overlay and fuseblk count as local, while fuse.sshfs, network, memory and kernel file systems
  // do not. "Ext4" is rejected, so the match is case-sensitive.
  for (const char* type :
       {"ext4", "xfs", "btrfs", "vfat", "exfat", "ntfs3", "fuseblk", "overlay"}) {
    EXPECT_TRUE(is_local_volume_type(type)) << type;
  }
  for (const char* type : {"proc", "sysfs", "cgroup2", "devtmpfs", "tmpfs", "ramfs", "nfs4", "cifs",
                           "fuse.sshfs", "squashfs", "autofs", "devpts", "Ext4"}) {
    EXPECT_FALSE(is_local_volume_type(type)) << type;
  }
}

}  // namespace
}  // namespace bw
