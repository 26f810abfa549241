// The one check of every item's place: what it accepts, by which real path, and why it refuses.

#include "policy/trusted_place.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/fixture_files.hpp"
#include "testing/private_mounts.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TempHome;
using testing::write_file;

// Gives each test a fresh home and a separate machine folder whose tmp, Volumes and home
// subfolders are passed in as shared places, so no real system folder is touched.
class TrustedPlace : public ::testing::Test {
 protected:
  TempHome home;
  TempDir machine;  // stands in for the machine's shared folders
  // Declared after home, so the home exists before the policy is built from its path.
  ProtectedPolicy policy{home.path().string()};
  SharedPlaces places{{machine / "tmp"}, {machine / "Volumes"}, {machine / "home"}, {}};

  // Every check uses the whole-place rule. Kind defaults to folder, so a file is refused unless a
  // test asks for any.
  std::expected<fs::path, std::string> check(const fs::path& path,
                                             PlaceKind kind = PlaceKind::folder) const {
    return trusted_place(path, kind, policy, PlaceRule::whole, places);
  }
  // Turns the result into one comparable string: "accepted" with the real path, or the refusal
  // text.
  std::string why(const fs::path& path, PlaceKind kind = PlaceKind::folder) const {
    const auto place = check(path, kind);
    return place ? "accepted " + place->string() : place.error();
  }
};

// The home, its parent and any folder that holds a protected place, such as Library or .config,
// are refused and named by their real path. A cache or project folder that holds none is accepted.
TEST_F(TrustedPlace, FoldersThatHoldTheHomesProtectedPlacesAreNeverItems) {
  for (const char* rel : {"Library/Mail/box", ".config/gcloud/credentials.db",
                          "Library/Application Support/app.brackenwolde.desktop/settings.json",
                          "Library/Caches/tool/f", "Projects/app/main.c"}) {
    write_file(home / rel, "x");
  }
  const fs::path real_home = fs::canonical(home.path());
  for (const char* rel : {"", "Library", ".config", "Library/Application Support", "Library/Mail",
                          ".config/gcloud"}) {
    const fs::path shown = std::string(rel).empty() ? real_home : real_home / rel;
    EXPECT_EQ(why(std::string(rel).empty() ? home.path() : home / rel),
              shown.string() + " is or holds a protected place")
        << rel;
  }
  EXPECT_EQ(why(home.path().parent_path()),
            fs::canonical(home.path().parent_path()).string() + " is or holds a protected place");
  EXPECT_EQ(why(home / "Library/Caches/tool"),
            "accepted " + (real_home / "Library/Caches/tool").string());
  EXPECT_EQ(why(home / "Projects"), "accepted " + (real_home / "Projects").string());
}

// An answer is named by its real path: "/." and "/.." are the folders they mean, a link the
// place it leads to; a file is no cache folder but may be a file item.
TEST_F(TrustedPlace, PlacesAreNamedByTheirRealPath) {
  write_file(home / "Library/Caches/tool/f", "x");
  write_file(home / "Library/Caches/tool/sub/f", "x");
  write_file(home / ".zsh_history", "ls");
  fs::create_directory_symlink(home / "Library/Caches/tool", home / "tool-link");
  const fs::path real = fs::canonical(home / "Library/Caches/tool");
  EXPECT_EQ(why(home / "Library/Caches/tool/."), "accepted " + real.string());
  EXPECT_EQ(why(home / "Library/Caches/tool/sub/.."), "accepted " + real.string());
  // f is a file, so f/.. is refused rather than folded lexically to its folder.
  EXPECT_FALSE(check(home / "Library/Caches/tool/f/..")) << "a file holds no folder";
  EXPECT_EQ(why(home / "tool-link"), "accepted " + real.string());
  EXPECT_EQ(why(home / "Library/Caches/tool/.."), "accepted " + real.parent_path().string());
  EXPECT_EQ(why(home / ".zsh_history"),
            fs::canonical(home / ".zsh_history").string() + " is not a folder");
  EXPECT_EQ(why(home / ".zsh_history", PlaceKind::any),
            "accepted " + fs::canonical(home / ".zsh_history").string());
  EXPECT_FALSE(check("relative/path"));
  EXPECT_FALSE(check(home / "missing"));
}

// Outside the home: shared and system places, other users' homes, a temporary folder and every
// folder directly inside it are refused, wherever the path was found (a link from the home too).
TEST_F(TrustedPlace, SharedPlacesAndOtherUsersHomesAreRefused) {
  for (const char* rel :
       {"tmp/cache/f", "tmp/a/b/f", "Volumes/disk/f", "home/bob/Library/f", "own/tool/cache/f"}) {
    write_file(machine / rel, "x");
  }
  // Library in the home is a link into a user folder under the shared home place, so it is refused
  // by where it leads.
  fs::create_directory_symlink(machine / "home/bob/Library", home / "Library");
  const fs::path root = fs::canonical(machine.path());
  struct Case {
    fs::path path;
    std::string expected;
  } cases[] = {
      {machine / "tmp/cache", (root / "tmp/cache").string() + " is a shared or system folder"},
      {machine / "Volumes/disk",
       (root / "Volumes/disk").string() + " is a shared or system folder"},
      {home / "Library", (root / "home/bob/Library").string() + " is a shared or system folder"},
      {machine / "tmp/a/b", "accepted " + (root / "tmp/a/b").string()},
      {machine / "own/tool/cache", "accepted " + (root / "own/tool/cache").string()},
  };
  // Only folders directly inside a shared place are refused: tmp/a/b, two levels down, is
  // accepted, as is a folder outside every shared place.
  for (const Case& c : cases) EXPECT_EQ(why(c.path), c.expected) << c.path;
}

TEST_F(TrustedPlace, AnotherUsersFolderOrFileIsRefusedEvenInTheHome) {
  // Only root can chown the folder to uid 4242, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  write_file(home / "Library/Caches/theirs/f", "x");
  ASSERT_EQ(::chown((home / "Library/Caches/theirs").c_str(), 4242, 4242), 0);
  EXPECT_EQ(why(home / "Library/Caches/theirs"),
            fs::canonical(home / "Library/Caches/theirs").string() + " belongs to another user");
}

TEST_F(TrustedPlace, AMountPointIsRefused) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  write_file(machine / "elsewhere/f", "x");
  fs::create_directories(home / "Library/Caches/mounted");
  // Binds the machine folder onto an empty cache folder. The mount must report no error for the
  // refusal below to mean anything.
  const testing::BindMount mount(machine / "elsewhere", home / "Library/Caches/mounted");
  ASSERT_EQ(mount.error(), "");
  EXPECT_EQ(why(home / "Library/Caches/mounted"),
            fs::canonical(home / "Library/Caches/mounted").string() + " is a mount point");
}

}  // namespace
}  // namespace bw
