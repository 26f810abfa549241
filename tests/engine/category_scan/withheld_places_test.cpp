// Scratch homes whose category folders are linked, mounted on, or of another owner: what each
// category offers, and what its notes say of the places it leaves out or cleans only in part.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "category_scan/category_scan.hpp"
#include "process/child_process.hpp"
#include "registry/category_registry.hpp"
#include "registry/category_table.hpp"
#include "sizing/size_cache.hpp"
#include "system_categories/system_scans.hpp"
#include "testing/fixture_files.hpp"
#include "testing/private_mounts.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;
using testing::write_file;

std::vector<std::string> item_paths(const CategoryScanOutcome& outcome) {
  std::vector<std::string> paths;
  for (const CatalogItem& item : outcome.items) paths.push_back(item.path->native());
  return paths;
}

CategoryScanOutcome scan(std::string_view category) {
  clear_size_cache();
  return run_category_scan(find_category(category));
}

constexpr uid_t kUser = 65534;

// Gives the whole home to the ordinary user, and then the `rootish` folders (each with what it
// holds directly) back to root.
void hand_over(const fs::path& home, const std::vector<std::string>& rootish) {
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0);
  }
  ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
  for (const std::string& folder : rootish) {
    ASSERT_EQ(::chown((home / folder).c_str(), 0, 0), 0);
    for (const auto& entry : fs::directory_iterator(home / folder)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), 0, 0), 0);
    }
  }
}

// What pkg_npm and user_caches offer and note (as JSON), scanned by the ordinary user.
struct UserScan {
  bool dropped = false;  // false where this machine cannot drop to an unprivileged user
  nlohmann::json npm;
  nlohmann::json caches;
};

UserScan scan_npm_and_caches_as_user() {
  UserScan scan;
  const auto child = run_process({SCAN_AS_USER_PATH, {"65534", "65534", "pkg_npm", "user_caches"}});
  if (!child) {
    ADD_FAILURE() << "scan_as_user did not start";
    return scan;
  }
  if (child->status.code == 3) return scan;
  scan.dropped = true;
  EXPECT_TRUE(child->status.success()) << child->stderr_text;
  std::istringstream lines(child->stdout_text);
  std::string line;
  if (std::getline(lines, line)) scan.npm = nlohmann::json::parse(line, nullptr, false);
  if (std::getline(lines, line)) scan.caches = nlohmann::json::parse(line, nullptr, false);
  return scan;
}

class WithheldPlaces : public ::testing::Test {
 protected:
  TempHome home_;
  TempDir tools_;
  ScopedEnv path_{"PATH", tools_.path().string()};
};

// A category folder moved elsewhere (inside the home, or to a folder of the user's own on
// another disk) and linked back is looked through by its real path; its items are named there.
TEST_F(WithheldPlaces, LinkedCategoryFoldersAreLookedThroughByTheirRealPath) {
  struct Case {
    const char* category;
    const char* folder;  // the folder that becomes a link
    const char* file;    // a file inside it
    const char* item;    // the item offered, relative to the folder
  };
  const Case cases[] = {
      {"user_caches", "Library/Caches", "com.app/blob", "com.app"},
      {"user_logs", "Library/Logs", "app.log", "app.log"},
      {"downloads_installers", "Downloads", "old.dmg", "old.dmg"},
      {"xcode_derived", "Library/Developer/Xcode/DerivedData", "App-x/f", "App-x"},
      {"pkg_cocoapods", "Library/Caches/CocoaPods", "Pods/f", ""},
      {"gradle", ".gradle/caches", "modules/f", ""},
      {"pkg_npm", ".npm/_cacache", "index-v5/f", ""},
      {"maven_cache", ".m2/repository", "org/f", ""},
  };
  const TempDir disk;
  for (const bool in_home : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.folder) + (in_home ? " in the home" : " on another disk"));
      const fs::path target =
          (in_home ? home_ / "moved" : disk / "volume/moved") / fs::path(c.folder).filename();
      write_file(target / c.file, std::string(8192, 'x'));
      testing::set_mtime(target / c.file, 0);
      fs::create_directories((home_ / c.folder).parent_path());
      fs::create_directory_symlink(target, home_ / c.folder);

      const CategoryScanOutcome out = scan(c.category);
      const fs::path real = fs::canonical(target);
      EXPECT_EQ(item_paths(out),
                std::vector<std::string>{(*c.item ? real / c.item : real).native()});
      EXPECT_TRUE(out.notes.empty()) << out.notes.front();
      fs::remove_all(home_ / *fs::path(c.folder).begin());
      fs::remove_all(target);
    }
  }
}

// A linked category folder that leads to a place the trust check refuses gives nothing, and its
// notes say which place and why.
TEST_F(WithheldPlaces, ALinkToAPlaceNotTheUsersOwnIsToldInTheNotes) {
  const TempDir shared;  // directly inside the temporary folder everyone writes to
  write_file(shared / "app.log", std::string(4096, 'l'));
  fs::create_directories(home_ / "Library");
  fs::create_directory_symlink(shared.path(), home_ / "Library/Logs");
  const CategoryScanOutcome out = scan("user_logs");
  EXPECT_TRUE(out.items.empty());
  EXPECT_EQ(out.notes, std::vector<std::string>{fs::canonical(shared.path()).native() +
                                                " is a shared or system folder, so it is not "
                                                "offered."});
}

// A tool that names a cache folder the trust check refuses is not taken at its word, and the
// notes say so; the defaults decide in its place.
TEST_F(WithheldPlaces, AToolAnswerThatIsRefusedIsToldInTheNotes) {
  const TempDir shared;  // directly inside the temporary folder everyone writes to
  testing::write_script(tools_ / "pip3", "echo '" + shared.path().string() + "'");
  write_file(home_ / ".cache/pip/wheels/w.whl", std::string(4096, 'w'));
  const CategoryScanOutcome out = scan("pkg_pip");
  EXPECT_EQ(item_paths(out),
            std::vector<std::string>{(fs::canonical(home_.path()) / ".cache/pip").native()});
  EXPECT_EQ(out.notes, std::vector<std::string>{fs::canonical(shared.path()).native() +
                                                " is a shared or system folder, so it is not "
                                                "offered."});
}

// A RAM disk mounted in the caches folder is not offered, and a mount deeper inside a cache
// leaves that cache offered but not wholly cleaned; the notes tell both.
TEST_F(WithheldPlaces, MountsInsideUserCachesAreTold) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  const fs::path caches = fs::canonical(home_.path()) / "Library/Caches";
  write_file(caches / "com.app/blob", std::string(8192, 'a'));
  fs::create_directories(caches / "com.ramdisk");
  fs::create_directories(caches / "com.app/scratch");
  const testing::ScratchVolume ramdisk(caches / "com.ramdisk", 1 << 20);
  const testing::ScratchVolume inner(caches / "com.app/scratch", 1 << 20);
  ASSERT_EQ(ramdisk.error(), "");
  ASSERT_EQ(inner.error(), "");
  write_file(caches / "com.ramdisk/blob", std::string(8192, 'r'));
  write_file(caches / "com.app/scratch/blob", std::string(8192, 's'));

  const CategoryScanOutcome out = scan("user_caches");
  EXPECT_EQ(item_paths(out), std::vector<std::string>{(caches / "com.app").native()});
  EXPECT_EQ(out.notes,
            (std::vector<std::string>{
                (caches / "com.ramdisk").native() + " is a mount point, so it is not offered.",
                (caches / "com.app").native() + " holds " + (caches / "com.app/scratch").native() +
                    ", which is on another file system, so it will not be wholly "
                    "cleaned.",
            }));
}

// Docker keeps its data in a folder of its own: its figures are judged against that folder's
// volume, not the home's. A home on a small volume still gets every prune; figures beyond the
// data folder's own volume are still refused.
TEST_F(WithheldPlaces, DockerFiguresAreJudgedAgainstItsDataFolder) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  testing::write_script(tools_ / "docker", R"sh(
echo '{"Reclaimable":"300MB (80%)","Type":"Containers"}'
echo '{"Reclaimable":"1.2GB (45%)","Type":"Images"}'
echo '{"Reclaimable":"20MB","Type":"Build Cache"}'
)sh");
  const testing::ScratchVolume small_home(home_.path(), 128 << 20);
  ASSERT_EQ(small_home.error(), "");
  const TempDir data_parent;
  fs::create_directories(data_parent / "docker");
  const testing::ScratchVolume small_data(data_parent / "docker", 128 << 20);
  ASSERT_EQ(small_data.error(), "");

  const auto ids = [](const std::vector<CatalogItem>& items) {
    std::vector<std::string> out;
    for (const CatalogItem& item : items) out.push_back(item.id + "=" + std::to_string(item.bytes));
    return out;
  };
  const CategoryRow& row = category_row("docker_unused");
  EXPECT_EQ(ids(scan_docker_unused(row)),
            (std::vector<std::string>{"docker:prune_containers=300000000",
                                      "docker:prune_images=1200000000",
                                      "docker:prune_build_cache=20000000"}));
  EXPECT_EQ(ids(scan_docker_unused(row, std::nullopt, data_parent / "docker")),
            std::vector<std::string>{"docker:prune_build_cache=20000000"});
}

// Places of another owner, seen by an ordinary user: an npm cache left to root is not offered; a
// cache holding a folder of root's is offered, and said not to be wholly cleaned.
TEST_F(WithheldPlaces, PlacesOfAnotherOwnerAreToldToAnOrdinaryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to two owners";
  const fs::path home = fs::canonical(home_.path());
  write_file(home / ".npm/_cacache/index-v5/f", std::string(8192, 'n'));
  write_file(home / "Library/Caches/com.mixed/own/f", std::string(8192, 'm'));
  write_file(home / "Library/Caches/com.mixed/root/f", std::string(8192, 'r'));
  write_file(home / "Library/Caches/com.own/f", std::string(8192, 'o'));
  hand_over(home, {".npm/_cacache", "Library/Caches/com.mixed/root"});
  const UserScan scan = scan_npm_and_caches_as_user();
  if (!scan.dropped) GTEST_SKIP() << "cannot drop to an unprivileged user here";
  const nlohmann::json& npm = scan.npm;
  const nlohmann::json& caches = scan.caches;

  EXPECT_TRUE(npm["items"].empty());
  EXPECT_EQ(npm["notes"], nlohmann::json::array({(home / ".npm/_cacache").native() +
                                                 " belongs to another user, so it is not "
                                                 "offered."}));
  const fs::path mixed = home / "Library/Caches/com.mixed";
  EXPECT_EQ(caches["items"].size(), 2u) << caches.dump();
  EXPECT_EQ(caches["notes"],
            nlohmann::json::array({mixed.native() + " holds " + (mixed / "root").native() +
                                   ", which belongs to another user, so it will not be wholly "
                                   "cleaned."}));
}

// A folder of another owner anywhere inside an offered item is told whichever way the item was
// measured: by du (npm), by the walk (a cache child, however deep), or by a walk that leaves a
// folder out (node_modules) and so cannot tell alone. One everyone may empty is no such part.
TEST_F(WithheldPlaces, FoldersOfAnotherOwnerAreFoundHoweverTheItemIsMeasured) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to two owners";
  const fs::path home = fs::canonical(home_.path());
  const fs::path npm = home / ".npm/_cacache";
  const fs::path caches = home / "Library/Caches";
  const std::vector<std::string> rootish = {
      ".npm/_cacache/content-v2/root", "Library/Caches/com.deep/a/b/root",
      "Library/Caches/com.modules/node_modules/root", "Library/Caches/com.shared/open"};
  for (const std::string& folder : rootish) write_file(home / folder / "f", std::string(4096, 'r'));
  for (const char* file : {".npm/_cacache/index-v5/f", "Library/Caches/com.modules/f",
                           "Library/Caches/com.shared/f"}) {
    write_file(home / file, std::string(4096, 'o'));
  }
  hand_over(home, rootish);
  ASSERT_EQ(::chmod((home / rootish.back()).c_str(), 0777), 0);
  const UserScan scan = scan_npm_and_caches_as_user();
  if (!scan.dropped) GTEST_SKIP() << "cannot drop to an unprivileged user here";
  const nlohmann::json& npm_scan = scan.npm;
  const nlohmann::json& caches_scan = scan.caches;

  const auto note = [](const fs::path& item, const fs::path& part) {
    return item.native() + " holds " + part.native() +
           ", which belongs to another user, so it will not be wholly cleaned.";
  };
  EXPECT_EQ(npm_scan["items"], nlohmann::json::array({npm.native()}));
  EXPECT_EQ(npm_scan["notes"], nlohmann::json::array({note(npm, npm / "content-v2/root")}));
  EXPECT_EQ(caches_scan["items"].size(), 3u) << caches_scan.dump();
  std::vector<std::string> caches_notes = caches_scan["notes"].get<std::vector<std::string>>();
  std::sort(caches_notes.begin(), caches_notes.end());
  EXPECT_EQ(caches_notes,
            (std::vector<std::string>{
                note(caches / "com.deep", caches / "com.deep/a/b/root"),
                note(caches / "com.modules", caches / "com.modules/node_modules/root")}));
}

}  // namespace
}  // namespace bw
