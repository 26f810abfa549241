/*
 * Checks the rule functions that can return several cache folders. Each test sets variables,
 * plants folders and writes fake tools, then compares the returned path list, and through calls(),
 * which tools ran. A rule uses its variable first, then the tool's answer, then its defaults.
 * Relative answers, answers holding a NUL and non-UTF-8 values name no folder. For go, a refused
 * answer drops out, while only a question go fails brings in that question's default. The table of
 * simple rules empties the home between cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "catalog/rule_category.hpp"
#include "package_cache_fixture.hpp"
#include "package_caches/package_caches.hpp"
#include "registry/category_registry.hpp"

namespace bw {
namespace {

using std::filesystem::path;
using testing::ScopedEnv;
using Paths = std::vector<path>;

class RuleCaches : public testing::PackageCacheTest {};

TEST_F(RuleCaches, YarnTriesItsVariableThenYarnThenTheDefaultsInOrder) {
  ScopedEnv folder("YARN_CACHE_FOLDER", (home_ / "missing").string());
  cache(".yarn/berry/cache");
  cache(".cache/yarn");
  // No yarn on PATH: the defaults decide, first existing one first.
  EXPECT_EQ(yarn_cache_paths(), Paths{home_ / ".cache/yarn"});
  cache("Library/Caches/Yarn");
  EXPECT_EQ(yarn_cache_paths(), Paths{home_ / "Library/Caches/Yarn"});

  answering_tool("yarn", (home_ / "gone").string());
  EXPECT_EQ(yarn_cache_paths(), Paths{home_ / "Library/Caches/Yarn"});
  EXPECT_EQ(calls(), "yarn cache dir\n");
  answering_tool("yarn", (home_ / "from-yarn").string());
  cache("from-yarn");
  EXPECT_EQ(yarn_cache_paths(), Paths{home_ / "from-yarn"});

  cache("from-variable");
  ScopedEnv found("YARN_CACHE_FOLDER", (home_ / "from-variable").string());
  EXPECT_EQ(yarn_cache_paths(), Paths{home_ / "from-variable"});
  EXPECT_EQ(calls(), "yarn cache dir\nyarn cache dir\n")
      << "yarn asked although the variable decided";
}

TEST_F(RuleCaches, DenoDirThatIsNotUtf8CountsAsUnset) {
  // The folder exists, but its name holds the byte 0xff and is not UTF-8, so DENO_DIR is ignored
  // and the default is used.
  const path odd = cache("deno-\xff");
  cache(".cache/deno");
  ScopedEnv dir("DENO_DIR", odd.string());
  EXPECT_EQ(deno_cache_paths(), Paths{home_ / ".cache/deno"});
  ScopedEnv valid("DENO_DIR", cache("deno-cache").string());
  EXPECT_EQ(deno_cache_paths(), Paths{home_ / "deno-cache"});
}

TEST_F(RuleCaches, CargoHomeReplacesTheHomeFoldersCargo) {
  cache(".cargo/registry/cache");
  cache(".cargo/git/db");
  // Without CARGO_HOME, both folders under ~/.cargo are listed, registry/cache first.
  EXPECT_EQ(cargo_cache_paths(), (Paths{home_ / ".cargo/registry/cache", home_ / ".cargo/git/db"}));

  std::filesystem::create_directories(home_ / "elsewhere");
  // A CARGO_HOME holding neither subfolder gives an empty list and an unavailable category; the
  // home's .cargo is not used instead.
  ScopedEnv empty_home("CARGO_HOME", (home_ / "elsewhere").string());
  EXPECT_TRUE(cargo_cache_paths().empty());
  EXPECT_FALSE(find_category("cargo_cache")->is_available());

  // Raw bytes are fine here, unlike the other variables.
  cache("cargo-\xfe/git/db");
  ScopedEnv odd_home("CARGO_HOME", (home_ / "cargo-\xfe").string());
  EXPECT_EQ(cargo_cache_paths(), Paths{home_ / "cargo-\xfe/git/db"});
}

TEST_F(RuleCaches, WithoutGoTheThreeDefaultsAreListedInOrder) {
  cache("go/pkg/mod");
  cache(".cache/go-build");
  cache("Library/Caches/go-build");
  // The order is fixed by the rule, not by the order the folders were made. scan then gives one
  // item per path, each measured by the fixture du.
  const Paths expected{home_ / "Library/Caches/go-build", home_ / ".cache/go-build",
                       home_ / "go/pkg/mod"};
  EXPECT_EQ(go_cache_paths(), expected);

  const auto items = find_category("go_cache")->scan();
  ASSERT_EQ(items.size(), 3u);
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].path, expected[i]);
    EXPECT_EQ(items[i].category_id, "go_cache");
    EXPECT_EQ(items[i].bytes, 4096u);
  }
}

TEST_F(RuleCaches, GoAnswersAreTakenEvenWhenTheyNameNothing) {
  cache("Library/Caches/go-build");
  cache(".cache/go-build");
  cache("go/pkg/mod");
  cache("modules");
  fake_tool("go", "case \"$2\" in GOCACHE) echo '" + (home_ / "no-build-cache").string() +
                      "' ;; GOMODCACHE) echo '" + (home_ / "modules").string() + "' ;; esac");
  // The GOCACHE answer names a missing folder and drops out without bringing in the go-build
  // defaults. The GOMODCACHE answer "modules" exists, so it stands alone.
  EXPECT_EQ(go_cache_paths(), Paths{home_ / "modules"});
  EXPECT_EQ(calls(), "go env GOCACHE\ngo env GOMODCACHE\n");

  // A question go fails brings in only that question's default.
  fake_tool("go", "case \"$2\" in GOCACHE) echo '" + (home_ / "modules").string() +
                      "' ;; *) exit 1 ;; esac");
  // GOMODCACHE fails with exit 1, so its own default, go/pkg/mod, follows the GOCACHE answer.
  EXPECT_EQ(go_cache_paths(), (Paths{home_ / "modules", home_ / "go/pkg/mod"}));
}

TEST_F(RuleCaches, GoNamingOneFolderTwiceGivesOneItem) {
  const path shared = cache("gocache");
  // A trailing slash and a doubled separator still name the same folder, so it is listed once and
  // scanned once.
  fake_tool("go", "case \"$2\" in GOCACHE) echo '" + shared.string() + "/' ;; GOMODCACHE) echo '" +
                      home_.path().string() + "//gocache' ;; esac");
  EXPECT_EQ(go_cache_paths().size(), 1u);
  EXPECT_EQ(find_category("go_cache")->scan().size(), 1u);
}

// The system would read such an answer only up to the NUL, here the home folder itself, while
// its text is some other path.
TEST_F(RuleCaches, AnAnswerWithANulByteNamesNoFolder) {
  const std::string home = home_.path().string();
  cache(".cache/yarn");
  fake_tool("yarn", "printf '%s\\000/cache\\n' '" + home + "'");
  EXPECT_EQ(yarn_cache_paths(), Paths{home_ / ".cache/yarn"});

  cache("go/pkg/mod");
  fake_tool("go", "case \"$2\" in GOCACHE) printf '%s\\000/go-build\\n' '" + home +
                      "' ;; *) exit 1 ;; esac");
  EXPECT_EQ(go_cache_paths(), Paths{home_ / "go/pkg/mod"});
  // The log shows each question was asked once, in order, even though each answer was thrown away.
  EXPECT_EQ(calls(), "yarn cache dir\ngo env GOCACHE\ngo env GOMODCACHE\n");
}

// The working folder for the life of the object.
class ScopedWorkingFolder {
 public:
  // The current folder is saved before it changes, and restored on destruction. Copying is deleted
  // so the restore happens exactly once.
  explicit ScopedWorkingFolder(const path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingFolder() { std::filesystem::current_path(saved_); }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  path saved_;
};

// A relative answer would be measured against the working folder ("." is then the home folder
// itself): such answers and variables name no folder, and the rule goes on as for a missing one.
TEST_F(RuleCaches, RelativeAnswersAndVariablesNameNoFolder) {
  // Setting the working folder to the home means each relative answer would resolve to a real
  // folder there, so an empty or default result shows the answer was not resolved.
  const ScopedWorkingFolder in_home(home_.path());
  cache(".cache/yarn");
  cache("Documents");
  cache("cargo/registry/cache");
  cache("go/pkg/mod");
  for (const char* answer : {".", "Documents", "./Documents", "../"}) {
    SCOPED_TRACE(answer);
    {
      // The block ends the variable before yarn is written, so the tool's answer is checked on its
      // own.
      ScopedEnv variable("YARN_CACHE_FOLDER", answer);
      EXPECT_EQ(yarn_cache_paths(), Paths{home_ / ".cache/yarn"});
    }
    answering_tool("yarn", answer);
    EXPECT_EQ(yarn_cache_paths(), Paths{home_ / ".cache/yarn"});
    answering_tool("go", answer);
    // Relative answers to both go questions give an empty list: go/pkg/mod exists but is not
    // brought in, because go did not fail.
    EXPECT_EQ(go_cache_paths(), Paths{});
  }
  {
    ScopedEnv variable("DENO_DIR", "Documents");
    EXPECT_EQ(deno_cache_paths(), Paths{});
  }
  // "cargo" would resolve to the planted cargo/registry/cache in the working folder, yet the list
  // is empty.
  ScopedEnv cargo_home("CARGO_HOME", "cargo");
  EXPECT_EQ(cargo_cache_paths(), Paths{});
  // yarn still answers "../" from the last pass, so the scan finds only the .cache/yarn default.
  EXPECT_EQ(find_category("pkg_yarn")->scan().size(), 1u);
}

// The rules made only of variables and defaults. "~/" in a variable's value stands for the
// temporary home.
struct RuleCase {
  const char* name;
  std::function<Paths()> rule;
  // Each value begins with "~/", which is replaced by the temporary home.
  std::vector<std::pair<const char*, const char*>> variables;
  std::vector<const char*> folders;
  std::vector<const char*> expected;
};

TEST_F(RuleCaches, DefaultsAndVariablesOfTheSimpleRules) {
  const std::vector<RuleCase> cases = {
      {"bun", bun_cache_paths, {}, {".bun/install/cache"}, {".bun/install/cache"}},
      {"maven", maven_cache_paths, {}, {".m2/repository"}, {".m2/repository"}},
      {"maven absent", maven_cache_paths, {}, {".m2/other"}, {}},
      {"ivy all three in order",
       ivy_cache_paths,
       {},
       {".sbt/1.0/zinc", ".sbt/boot", ".ivy2/cache"},
       {".ivy2/cache", ".sbt/boot", ".sbt/1.0/zinc"}},
      {"ivy only the last", ivy_cache_paths, {}, {".sbt/1.0/zinc"}, {".sbt/1.0/zinc"}},
      {"swiftpm both",
       swiftpm_cache_paths,
       {},
       {".swiftpm/cache", "Library/Caches/org.swift.swiftpm"},
       {"Library/Caches/org.swift.swiftpm", ".swiftpm/cache"}},
      {"deno defaults in order",
       deno_cache_paths,
       {},
       {".cache/deno", "Library/Caches/deno"},
       {"Library/Caches/deno"}},
      {"composer variable first",
       composer_cache_paths,
       {{"COMPOSER_CACHE_DIR", "~/cc"}},
       {"cc", "Library/Caches/composer"},
       {"cc"}},
      {"composer missing variable",
       composer_cache_paths,
       {{"COMPOSER_CACHE_DIR", "~/none"}},
       {".cache/composer", "Library/Caches/composer"},
       {"Library/Caches/composer"}},
      {"nuget variable first",
       nuget_cache_paths,
       {{"NUGET_PACKAGES", "~/pk"}},
       {"pk", ".nuget/packages"},
       {"pk"}},
      {"nuget default", nuget_cache_paths, {}, {".nuget/packages"}, {".nuget/packages"}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.variables) {
      // value + 2 skips the "~/" prefix, so "~/cc" becomes home/cc.
      env.push_back(std::make_unique<ScopedEnv>(name, (home_.path() / (value + 2)).string()));
    }
    for (const char* folder : c.folders) cache(folder);
    Paths expected;
    for (const char* rel : c.expected) expected.push_back(home_ / rel);
    EXPECT_EQ(c.rule(), expected);
    // Emptying the home resets folders between cases; the variables in env are unset when it is
    // destroyed at the end of each pass.
    for (const auto& entry : std::filesystem::directory_iterator(home_.path())) {
      std::filesystem::remove_all(entry.path());
    }
  }
}

}  // namespace
}  // namespace bw
