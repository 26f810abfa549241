/*
 * Tests android_sdk_root's choice of SDK folder, and the android_extra_images category, which
 * offers system-image folders under the SDK's system-images that no device under ~/.android/avd
 * references. The AndroidImagesTest fixture points ANDROID_HOME at a fresh temporary SDK. image()
 * makes a leaf folder holding a sparse system.img, with one fixed time on both the file and the
 * folder, and device_file() writes device configs. The cases cover which keys and files count as
 * references, entries that are not regular files, an oversized config, a linked device folder,
 * listing order and availability.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "android_fixture.hpp"
#include "android_installers/android_installers.hpp"
#include "registry/category_registry.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::set_mtime;
using testing::TempDir;
using testing::write_file;
using testing::write_sparse_file;

using AndroidSdkRootTest = testing::AndroidInstallersTest;

TEST_F(AndroidSdkRootTest, FromTheVariablesThenTheDefaults) {
  TempDir elsewhere;
  const fs::path first = elsewhere / "sdk1";
  const fs::path second = elsewhere / "sdk2";
  fs::create_directories(first);
  fs::create_directories(second);
  write_file(elsewhere / "not-a-folder");

  // With neither variable set and no default folder there is no root; when both defaults exist,
  // ~/Library/Android/sdk is chosen over ~/Android/Sdk.
  EXPECT_EQ(android_sdk_root(), std::nullopt);
  fs::create_directories(home_ / "Android/Sdk");
  EXPECT_EQ(android_sdk_root(), home_ / "Android/Sdk");
  fs::create_directories(home_ / "Library/Android/sdk");
  EXPECT_EQ(android_sdk_root(), home_ / "Library/Android/sdk");

  struct Case {
    std::optional<std::string> android_home;
    std::optional<std::string> sdk_root;
    fs::path expected;
  };
  // ANDROID_HOME wins when it is a folder. When it is set but missing, a file, or empty,
  // ANDROID_SDK_ROOT is skipped and the default is used. An unset ANDROID_HOME lets
  // ANDROID_SDK_ROOT count, but only if that is a folder.
  const std::vector<Case> cases = {
      {std::nullopt, second.string(), second},
      {first.string(), second.string(), first},
      // A set ANDROID_HOME that is no folder skips ANDROID_SDK_ROOT.
      {(elsewhere / "missing").string(), second.string(), home_ / "Library/Android/sdk"},
      {(elsewhere / "not-a-folder").string(), second.string(), home_ / "Library/Android/sdk"},
      {"", second.string(), home_ / "Library/Android/sdk"},
      // One that is not UTF-8 counts as unset.
      {"/tmp/\xff", second.string(), second},
      {std::nullopt, (elsewhere / "missing").string(), home_ / "Library/Android/sdk"},
  };
  for (const auto& c : cases) {
    // Each ScopedEnv lives for one iteration, so every case starts from its own two variables;
    // std::nullopt unsets a variable.
    ScopedEnv android_home("ANDROID_HOME", c.android_home);
    ScopedEnv sdk_root("ANDROID_SDK_ROOT", c.sdk_root);
    EXPECT_EQ(android_sdk_root(), c.expected) << c.android_home.value_or("(unset)");
  }
}

class AndroidImagesTest : public testing::AndroidInstallersTest {
 protected:
  // sdk_ is declared before sdk_env_ and is therefore constructed first, so its path exists when
  // this initializer reads it.
  AndroidImagesTest() : sdk_env_("ANDROID_HOME", sdk_.path().string()) {}

  // An image folder holding `bytes`, everything in it modified at one moment.
  fs::path image(const std::string& rel, std::uint64_t bytes) {
    const fs::path dir = sdk_ / "system-images" / rel;
    fs::create_directories(dir);
    // An image folder made with zero bytes stays empty, and empty image folders are never listed
    // (android-30 below).
    if (bytes > 0) {
      write_sparse_file(dir / "system.img", bytes);
      set_mtime(dir / "system.img", 1700000000);
    }
    // The folder's time is set last, because writing system.img changes the folder's time;
    // 1700000000 s becomes mtime_ms 1700000000000.
    set_mtime(dir, 1700000000);
    return dir;
  }
  void device_file(const std::string& rel, std::string_view text) {
    write_file(home_ / ".android/avd" / rel, text);
  }

  TempDir sdk_;
  ScopedEnv sdk_env_;
};

TEST_F(AndroidImagesTest, ListsImagesNoDeviceNames) {
  image("android-34/google_apis/arm64-v8a", 1000);
  // The 2000000000-byte image is sparse, so the test uses no real disk space for it.
  const fs::path unused = image("android-33/google_apis/x86_64", 2000000000);
  image("android-32/default/x86", 500);
  image("android-31/default/x86", 500);
  image("android-30/default/x86", 0);
  // The .git folder of android-29 must not be listed even though it holds data.
  image("android-29/default/.git", 500);  // protected wherever it is
  // android-28's x86 is a file, not a folder, and android-27 holds only a file, so neither gives
  // an item.
  write_file(sdk_ / "system-images/android-28/default/x86");
  write_file(sdk_ / "system-images/android-27/notes.txt");

  device_file("a.avd/config.ini",
              "hw.ramSize=2048\r\n"
              "image.sysdir.1=system-images/android-34/google_apis/arm64-v8a/\r\n"
              // Only the system-image key counts in a device's config.ini.
              "path.rel=system-images/android-33\r\n");
  // A reference that holds the image's place, and one the place holds.
  device_file("b.ini",
              "avd.ini.encoding=UTF-8\npath.rel= system-images/android-32/default/x86/x \n");
  // Only this file mentions android-31, so its first line is what keeps that image. Its two other
  // lines, one with a different letter case and one with a leading space, must not count, or
  // android-33 would be kept as well.
  device_file("c.avd/config.ini",
              "image.sysdir.1=android-31\n"
              "Image.sysdir.1=system-images/android-33/google_apis/x86_64\n"
              " image.sysdir.1=system-images/android-33/google_apis/x86_64\n");
  // Only path.rel counts in a top-level .ini; files that are not UTF-8 are passed over.
  device_file("d.ini", "image.sysdir.1=system-images/android-33/google_apis/x86_64\n");
  // d.ini, e.ini and f.avd, a plain file rather than a device folder, all name android-33, which
  // is still expected to be listed.
  device_file("e.ini", "\xff\npath.rel=system-images/android-33/google_apis/x86_64\n");
  device_file("f.avd", "image.sysdir.1=system-images/android-33/google_apis/x86_64\n");

  CatalogItem expected;
  expected.id = item_id_for(unused);
  expected.category_id = "android_extra_images";
  expected.tier = Tier::optional;
  expected.path = unused;
  expected.bytes = 2000000000;
  expected.file_count = 1;
  expected.mtime_ms = 1700000000000;
  expected.rebuild_hint = "System images not referenced by remaining AVDs.";
  // The display name is the image folder's last path component.
  expected.display_name = "x86_64";
  EXPECT_EQ(find_category("android_extra_images")->scan(), std::vector<CatalogItem>{expected});
}

TEST_F(AndroidImagesTest, AnEmptyImageReferenceKeepsEveryImage) {
  image("android-34/google_apis/arm64-v8a", 1000);
  image("android-33/google_apis/x86_64", 1000);
  // An empty value, and one of only slashes and spaces, both keep every image; the same config
  // file is overwritten on each pass.
  for (const char* line : {"image.sysdir.1=\n", "image.sysdir.1=  ///  \n"}) {
    device_file("a.avd/config.ini", line);
    EXPECT_TRUE(find_category("android_extra_images")->scan().empty()) << line;
  }
  // Once the reference names a real image, the other image is listed again.
  device_file("a.avd/config.ini", "image.sysdir.1=system-images/android-34/google_apis/arm64-v8a");
  EXPECT_EQ(names_of(find_category("android_extra_images")->scan()),
            std::vector<std::string>{"x86_64"});
}

TEST_F(AndroidImagesTest, DeviceFilesThatAreNotRegularFilesArePassedOver) {
  image("android-34/google_apis/arm64-v8a", 1000);
  image("android-33/google_apis/x86_64", 1000);
  device_file("a.avd/config.ini",
              "image.sysdir.1=system-images/android-34/google_apis/arm64-v8a\n");
  // A pipe never ends while nobody writes to it; a device may never end at all.
  const fs::path pipes[] = {home_ / ".android/avd/pipe.ini",
                            home_ / ".android/avd/b.avd/config.ini"};
  fs::create_directories(home_ / ".android/avd/b.avd");
  // Opening a FIFO for reading blocks until some process opens it for writing, so a scan that read
  // these files would hang.
  for (const fs::path& pipe : pipes) ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
  fs::create_directory(home_ / ".android/avd/config.ini.d");
  // The result is a folder with a .ini name, which is not a regular file either.
  fs::rename(home_ / ".android/avd/config.ini.d", home_ / ".android/avd/folder.ini");

  // The scan runs on its own thread, so a blocked read shows up as a timeout instead of a hung
  // test.
  auto scan = std::async(std::launch::async,
                         [] { return names_of(find_category("android_extra_images")->scan()); });
  if (scan.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the scan waits on a pipe";
    // Let the blocked reader through so the test can end.
    while (scan.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      for (const fs::path& pipe : pipes) {
        // A non-blocking write open of a FIFO succeeds only once a reader holds it; closing it
        // right away gives the blocked reader end-of-file so the scan can finish.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  EXPECT_EQ(scan.get(), std::vector<std::string>{"x86_64"});
}

// A device file of any size is read only as far as its cap: what it names first still counts,
// and a 64 GiB file (sparse here) costs no memory to speak of.
TEST_F(AndroidImagesTest, AHugeDeviceFileIsReadOnlyAsFarAsItsCap) {
  image("android-34/google_apis/arm64-v8a", 1000);
  image("android-33/google_apis/x86_64", 1000);
  device_file("a.avd/config.ini",
              "image.sysdir.1=system-images/android-34/google_apis/arm64-v8a\n");
  // The file grows to 64 << 30 = 68719476736 bytes of zeros after the reference line, which stays
  // first and inside the cap.
  fs::resize_file(home_ / ".android/avd/a.avd/config.ini", std::uint64_t{64} << 30);
  EXPECT_EQ(names_of(find_category("android_extra_images")->scan()),
            std::vector<std::string>{"x86_64"});
}

// The devices of a device folder kept elsewhere and linked in still keep their images.
TEST_F(AndroidImagesTest, ADeviceFolderThatIsALinkStillKeepsItsImages) {
  image("android-34/google_apis/arm64-v8a", 1000);
  image("android-33/google_apis/x86_64", 1000);
  device_file("a.avd/config.ini",
              "image.sysdir.1=system-images/android-34/google_apis/arm64-v8a\n");
  const TempDir elsewhere;
  fs::rename(home_ / ".android/avd", elsewhere / "avd");
  // The device folder now lives elsewhere and is reached through a directory symlink at its usual
  // place.
  fs::create_directory_symlink(elsewhere / "avd", home_ / ".android/avd");
  EXPECT_EQ(names_of(find_category("android_extra_images")->scan()),
            std::vector<std::string>{"x86_64"});
}

TEST_F(AndroidImagesTest, WithoutDevicesEveryNonEmptyImageIsListed) {
  image("android-34/google_apis/arm64-v8a", 1000);
  image("android-34/google_apis/x86_64", 1000);
  const auto items = find_category("android_extra_images")->scan();
  // Both images share one size and time, so the expected order is the parent folder's listing
  // order.
  const auto order = listing_order(sdk_ / "system-images/android-34/google_apis",
                                   [](const std::string&) { return true; });
  EXPECT_EQ(names_of(items), order);
}

TEST_F(AndroidImagesTest, AvailableWithTheImagesFolder) {
  const CategoryPtr category = find_category("android_extra_images");
  EXPECT_EQ(category->id(), "android_extra_images");
  EXPECT_EQ(category->time_budget_secs(), 40u);
  // Even with ANDROID_HOME pointing at a folder, the category is unavailable until system-images
  // exists inside it.
  EXPECT_FALSE(category->is_available());
  fs::create_directories(sdk_ / "system-images");
  EXPECT_TRUE(category->is_available());
  {
    // With ANDROID_HOME unset and no default SDK folder in the fixture home there is no SDK root,
    // so the category is unavailable and its scan is empty; the variable comes back when this
    // block ends.
    ScopedEnv no_sdk("ANDROID_HOME", std::nullopt);
    EXPECT_FALSE(category->is_available());
    EXPECT_TRUE(category->scan().empty());
  }
}

}  // namespace
}  // namespace bw
