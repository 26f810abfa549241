#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "android_fixture.hpp"
#include "registry/category_registry.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::set_mtime;
using testing::TempDir;
using testing::write_sparse_file;

using LinkedFoldersTest = testing::AndroidInstallersTest;

// A folder a category lists, moved elsewhere and linked back in its place, gives nothing: its
// entries would be the link target's, named as if they were the category's own.
TEST_F(LinkedFoldersTest, AListedFolderThatIsALinkGivesNoItems) {
  enum class Root { home, sdk };
  struct Case {
    const char* category;
    Root root;
    const char* folder;  // the folder that becomes a link
    const char* file;    // an offered file inside it
  };
  const Case cases[] = {
      {"downloads_installers", Root::home, "Downloads", "old.dmg"},
      {"android_extra_avds", Root::home, ".android/avd", "a.avd/userdata.img"},
      {"android_extra_images", Root::sdk, "system-images", "android-34/default/x86/system.img"},
      {"android_extra_images", Root::sdk, "system-images/android-34", "default/x86/system.img"},
      {"android_extra_images", Root::sdk, "system-images/android-34/default", "x86/system.img"},
  };
  set_settings([](Settings& s) { s.keep_android_avds = 0; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const TempDir sdk;
    const TempDir elsewhere;
    const ScopedEnv android_home("ANDROID_HOME", sdk.path().string());
    const fs::path folder = (c.root == Root::home ? home_.path() : sdk.path()) / c.folder;
    write_sparse_file(folder / c.file, 1000);
    set_mtime(folder / c.file, 0);
    const CategoryPtr category = find_category(c.category);
    ASSERT_EQ(category->scan().size(), 1u);

    fs::rename(folder, elsewhere / "moved");
    fs::create_directory_symlink(elsewhere / "moved", folder);
    clear_size_cache();
    EXPECT_TRUE(category->scan().empty());
    fs::remove(folder);
  }
}

}  // namespace
}  // namespace bw
