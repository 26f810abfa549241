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

// A category's own folder moved elsewhere (to a folder of the user's own) and linked back is
// looked through by its real path, and its items are named there; a folder deeper in the SDK that
// is a link gives nothing: its entries would be the link target's, named as if they were the
// category's own.
TEST_F(LinkedFoldersTest, ACategoryFolderThatIsALinkIsListedByItsRealPathAndNoOtherLink) {
  enum class Root { home, sdk };
  struct Case {
    const char* category;
    Root root;
    const char* folder;  // the folder that becomes a link
    const char* file;    // an offered file inside it
    const char* item;    // the item then offered, relative to the moved folder; "" for none
  };
  const Case cases[] = {
      {"downloads_installers", Root::home, "Downloads", "old.dmg", "old.dmg"},
      {"android_extra_avds", Root::home, ".android/avd", "a.avd/userdata.img", "a.avd"},
      {"android_extra_images", Root::sdk, "system-images", "android-34/default/x86/system.img",
       "android-34/default/x86"},
      {"android_extra_images", Root::sdk, "system-images/android-34", "default/x86/system.img", ""},
      {"android_extra_images", Root::sdk, "system-images/android-34/default", "x86/system.img", ""},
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

    const fs::path moved = elsewhere / "disk/moved";
    fs::create_directories(moved.parent_path());
    fs::rename(folder, moved);
    fs::create_directory_symlink(moved, folder);
    clear_size_cache();
    const std::vector<CatalogItem> items = category->scan();
    if (*c.item) {
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(items[0].path, fs::canonical(moved) / c.item);
    } else {
      EXPECT_TRUE(items.empty());
    }
    fs::remove(folder);
  }
}
}  // namespace
}  // namespace bw
