// What a tool's answer is trusted for: a cache folder only where it can be that tool's own
// cache, a size only up to what the home's volume holds. Every case here only offers; nothing
// is cleaned.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package_cache_fixture.hpp"
#include "package_caches/package_caches.hpp"
#include "package_caches/tool_answers.hpp"
#include "registry/category_registry.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

class ToolAnswers : public testing::PackageCacheTest {
 protected:
  // A folder outside the home, owned by this user and closed to others: a cache can be there.
  fs::path outside(const std::string& name, fs::perms perms = fs::perms::owner_all) {
    const fs::path folder = elsewhere_ / name;
    testing::write_file(folder / "entry", "x");
    fs::permissions(folder, perms);
    return folder;
  }
  std::optional<fs::path> brew_answer() {
    return brew_cache_dir_with_system_folder(elsewhere_ / "no-system");
  }

  TempDir elsewhere_;
};

// A refused answer is one that does not exist: the search goes on to the home's default.
TEST_F(ToolAnswers, SharedAndSystemFoldersAreNoCacheFolder) {
  const fs::path fallback = cache("Library/Caches/Homebrew");
  std::vector<fs::path> refused = {
      "/tmp",     "/var/tmp", "/mnt", "/media", outside("open-to-all", fs::perms::all),
      "/dev/pts",  // a mount point
      "/srv",      // one component deep
  };
  if (::geteuid() == 0) {
    const fs::path theirs = outside("theirs");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    refused.push_back(theirs);
  }
  for (const fs::path& answer : refused) {
    if (!fs::is_directory(answer)) continue;
    SCOPED_TRACE(answer.string());
    answering_tool("brew", answer.string());
    EXPECT_EQ(brew_answer(), fallback) << "the tool's answer was taken";
    const ScopedEnv variable("HOMEBREW_CACHE", answer.string());
    EXPECT_EQ(brew_answer(), fallback) << "the variable was taken";
  }

  // The folder that holds the home, a folder of this user's own.
  {
    const fs::path holder = outside("holder");
    const ScopedEnv nested_home("HOME", (holder / "me").string());
    const fs::path nested_fallback = holder / "me/Library/Caches/Homebrew";
    fs::create_directories(nested_fallback);
    answering_tool("brew", holder.string());
    EXPECT_EQ(brew_answer(), nested_fallback);
  }

  // A folder of this user's own, outside the home or inside it, is taken.
  for (const fs::path& answer : {outside("own-cache"), cache("brew-cache")}) {
    answering_tool("brew", answer.string());
    EXPECT_EQ(brew_answer(), answer);
  }
}

// Exits 0 when the brew category offers none of the answers, else 1 with what it offered.
[[noreturn]] void exit_unless_never_offered(const std::vector<std::string>& answers,
                                            const std::function<void(const std::string&)>& answer) {
  const CategoryPtr brew = find_category("pkg_brew");
  int offered = 0;
  for (const std::string& each : answers) {
    answer(each);
    for (const CatalogItem& item : brew->scan()) {
      std::fprintf(stderr, "%s offered as %s\n", each.c_str(), item.path->c_str());
      ++offered;
    }
  }
  std::exit(offered == 0 ? 0 : 1);
}

// The protected folders of the home are the process-wide policy's, built from HOME on first
// use: the check runs in a fresh process started for it, whose policy is this home's.
TEST_F(ToolAnswers, FoldersThatWereRefusedBeforeAreStillNeverOffered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::create_directories(home_ / "Documents");
  fs::create_directories(home_ / ".ssh");
  fs::create_directories(home_ / "Library/Application Support/app.brackenwolde.desktop");
  fs::create_symlink("/etc", home_ / "link-to-etc");
  fs::create_symlink(home_ / "Documents", home_ / "link-to-documents");
  const std::vector<std::string> answers = {
      "/",
      "/etc",
      "//etc",
      "/./etc",
      "/usr/share",
      "/opt",
      "/home",
      "/root",
      home_.path().string(),
      "Library",
      (home_ / "Documents").string(),
      (home_ / "Library/../Documents").string(),
      (home_ / ".ssh").string(),
      (home_ / "Library/Application Support/app.brackenwolde.desktop").string(),
      (home_ / "link-to-etc").string(),
      (home_ / "link-to-documents").string(),
  };
  EXPECT_EXIT(exit_unless_never_offered(
                  answers, [&](const std::string& each) { answering_tool("brew", each); }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(ToolAnswers, FoldersInsideAnotherUsersHomeAreRefused) {
  const TempDir root;
  const SharedPlaces places{{}, {}, {root / "home", root / "Users"}, {root / "root"}};
  for (const char* rel : {"home/bob/.cache/pip", "Users/bob/Library/Caches", "root/.cache"}) {
    testing::write_file(root / rel / "entry");
    EXPECT_FALSE(own_cache_folder(root / rel, places)) << rel;
  }
  // Only what lies inside the home is the user's: the home's own folders are taken.
  EXPECT_TRUE(own_cache_folder(cache(".cache/pip"), places));
}

// go's answers are candidates as they are: a refused one drops out, like a missing one, and
// the defaults are not used in its place.
TEST_F(ToolAnswers, GoAnswersThatAreRefusedDropOut) {
  cache(".cache/go-build");
  cache("go/pkg/mod");
  fake_tool("go", "case \"$2\" in GOCACHE) echo /tmp ;; GOMODCACHE) echo /var/tmp ;; esac");
  EXPECT_TRUE(go_cache_paths().empty());
}

// A size is judged against the volume of the place the tool keeps its data, or of the nearest
// folder above it that exists.
TEST_F(ToolAnswers, SizesBeyondTheDataVolumeAreNotTaken) {
  const std::optional<std::uint64_t> volume = volume_bytes(home_.path());
  ASSERT_TRUE(volume);
  EXPECT_GT(*volume, 0u);
  EXPECT_EQ(volume_bytes(home_ / "not/yet/there"), volume);
  EXPECT_TRUE(plausible_tool_size(*volume, home_.path()));
  EXPECT_FALSE(plausible_tool_size(*volume + 1, home_.path()));

  // uv's own count beyond the volume is no answer: du measures the folder instead.
  const ScopedEnv variable("UV_CACHE_DIR", cache("uv-cache").string());
  answering_tool("uv", "18446744073709551615");
  const auto items = find_category("pkg_uv")->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, 4096u);
}

}  // namespace
}  // namespace bw
