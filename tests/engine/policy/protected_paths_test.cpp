/*
 * Tests ProtectedPolicy, which decides from a home folder and fixed lists whether a path may be
 * touched. It covers the whole-path checks on normalised text, the media variant that opens the
 * home's media folders, the checks that resolve links first, and entry_verdict, which judges one
 * component at a time from its parent's trail as a directory walk does. Paths are normalised
 * before matching, so ".." and repeated slashes cannot step past a rule. Matching is by whole
 * components and is case-exact, except in the editor-state rule below the home folder. The
 * process-wide protected_paths() record is built once and shared.
 */
#include "policy/protected_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_home.hpp"

namespace bw {
namespace {

// One expectation: the path text as given, not normalised, and what is_protected must return for
// it.
struct PolicyCase {
  std::string path;
  bool is_protected;
};

// Streams the path on failure so that a broken case names itself.
void expect_cases(const ProtectedPolicy& policy, std::initializer_list<PolicyCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(policy.is_protected(c.path), c.is_protected) << c.path;
  }
}

TEST(ProtectedPolicy, HomeAndItsProtectedFolders) {
  // With or without a trailing slash the home must behave the same, since it is normalised before
  // use.
  for (std::string home : {"/Users/a", "/Users/a/"}) {
    SCOPED_TRACE(home);
    const ProtectedPolicy policy(home);
    // The home itself and anything below a protected home-relative folder is protected.
    // "/Users/ab" and "Mailboxes" stay open because matches are by whole component, and
    // "documents" stays open because it differs in case. ".." is folded first, which is why
    // Downloads/../Documents is caught.
    expect_cases(
        policy,
        {
            {"/Users/a", true},
            {"/Users/a/", true},
            {"/Users/a/./", true},
            {"/Users", false},
            {"/Users/ab", false},
            {"/Users/a/Documents", true},
            {"/Users/a/Documents/report.pdf", true},
            {"/Users/a/Library/Application Support/app.brackenwolde.desktop/history.json", true},
            {"/Users/a/Downloads/x.dmg", false},
            {"/Users/a/Library/Caches/x", false},
            {"/Users/a/Downloads/../Documents/a.txt", true},
            {"/Users/a/link", false},
            {"/Users/a/Library/Mail/x", true},
            {"/Users/a/Library/Mailboxes", false},
            {"/Users/a/documents", false},
            {"/Users/a/library/mail/x", false},
            {"/Users/a/iCloud Drive/notes", true},
            {"/Users/a/.ssh/id_ed25519", true},
            {"/Users/a/.config/gcloud/creds", true},
            {"/Users/a/.config/other", false},
        });
  }
}

TEST(ProtectedPolicy, SystemFoldersAndNamesAnywhere) {
  // System roots and the ".git" name are protected wherever they appear, always as whole
  // components: "/usr2", ".gitignore" and "x.git" stay open. The anywhere-rule for "state.vscdb"
  // is case-exact, so "State.vscdb" passes.
  const ProtectedPolicy policy(std::string("/Users/a"));
  expect_cases(policy, {
                           {"/usr", true},
                           {"/usr/local/bin/tool", true},
                           {"/System/Library", true},
                           {"/Library/Apple/x", true},
                           {"/bin", true},
                           {"/sbin/x", true},
                           {"/Library/Caches/x", false},
                           {"/usr2", false},
                           {"/usrlocal", false},
                           {"/x/../usr/lib", true},
                           {"/Users/a/project/.git/objects/ab", true},
                           {"/tmp/repo/.git", true},
                           {"/Users/a/project/.gitignore", false},
                           {"/Users/a/project/x.git", false},
                           {"/tmp/state.vscdb", true},
                           {"/tmp/State.vscdb", false},
                       });
}

TEST(ProtectedPolicy, EditorStateRuleFoldsCase) {
  const ProtectedPolicy policy(std::string("/Users/a"));
  // Below the home, editor settings and state under a Code folder, or under a .vscode or .cursor
  // folder, are protected in any letter case. This includes "Code - Insiders" and a
  // "state.vscdb.backup" file, while other files there, such as keybindings.json, stay open.
  const std::string code = "/Users/a/Library/Application Support/Code/";
  expect_cases(
      policy, {
                  {code + "User/settings.json", true},
                  {code + "User/globalStorage/state.vscdb", true},
                  {code + "User/globalStorage/state.vscdb.backup", true},
                  {"/Users/a/.vscode/settings.json", true},
                  {"/Users/a/proj/.cursor/Settings.JSON", true},
                  {code + "CachedData/x", false},
                  {code + "User/keybindings.json", false},
                  {"/Users/a/Library/Application Support/CODE/User/settings.json", true},
                  {"/Users/a/Library/Application Support/Code - Insiders/User/settings.json", true},
                  {"/Users/a/other/settings.json", false},
                  // The rule looks only at the part below the home folder.
                  {"/tmp/.vscode/settings.json", false},
              });
}

TEST(ProtectedPolicy, MediaVariantOpensFilesInsideMediaFolders) {
  const ProtectedPolicy policy(std::string("/Users/a"));
  const struct {
    std::string path;
    bool closed;
  } cases[] = {
      {"/Users/a/Documents/video.mov", false},
      {"/Users/a/Pictures/Library.photoslibrary/x", false},
      {"/Users/a/Documents", true},
      {"/Users/a/Library/Mail/x", true},
      {"/Users/a/Downloads/x.dmg", false},
      {"/Users/a/Documents/repo/.git/pack", false},
      {"/Users/a/Downloads/../Documents/x", false},
      // Only the home folder's own media folders open: a folder of such a name inside another
      // protected place, or outside the home folder, opens nothing.
      {"/Users/a/iCloud Drive/Documents/thesis.mov", true},
      {"/Users/a/.ssh/Desktop/key", true},
      {"/Users/a/Library/Mail/Downloads/x", true},
      {"/Users/a/Documents/../.ssh/Documents/x", true},
      {"/usr/local/Music/x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.is_protected_media(c.path), c.closed) << c.path;
  }
}

TEST(ProtectedPolicy, UnsetAndEmptyHome) {
  // With no home, the record's home is "/", so the home-relative rules apply at the root:
  // "/Documents/x" is protected and "/Users/a/Documents/x" is not.
  const ProtectedPolicy unset(std::nullopt);
  EXPECT_EQ(unset.paths().home, "/");
  expect_cases(unset, {
                          {"/", true},
                          {"/Documents/x", true},
                          {"/Library/Mail", true},
                          {"/Users/a/Documents/x", false},
                          {"/tmp/x", false},
                      });

  // An empty home stays empty and then matches relative text only: "" and "Documents/x" are
  // protected, "/Documents/x" is not.
  const ProtectedPolicy empty(std::string(""));
  EXPECT_EQ(empty.paths().home, "");
  expect_cases(empty, {
                          {"", true},
                          {"/Documents/x", false},
                          {"Documents/x", true},
                          {"/tmp/x", false},
                      });
}

TEST(ProtectedPolicy, RecordHoldsTheFixedLists) {
  const ProtectedPolicy policy(std::string("/h"));
  const ProtectedPaths& p = policy.paths();
  // Five absolute roots, eighteen home-relative folders and the single ".git" name; any change to
  // these lists must update these counts.
  ASSERT_EQ(p.absolute_paths.size(), 5u);
  EXPECT_EQ(p.absolute_paths.front(), "/System");
  EXPECT_EQ(p.absolute_paths.back(), "/Library/Apple");
  ASSERT_EQ(p.home_relative_paths.size(), 18u);
  EXPECT_EQ(p.home_relative_paths.front(), "Documents");
  EXPECT_EQ(p.home_relative_paths.back(), "Library/Application Support/app.brackenwolde.desktop");
  EXPECT_EQ(p.protected_names, std::vector<std::string>{".git"});
}

TEST(ProtectedPolicy, RootIsAlwaysProtected) {
  // The root is protected for every home, including none and an empty one, and in every spelling
  // that normalises to "/".
  for (std::optional<std::string> home :
       {std::optional<std::string>("/Users/a"), std::optional<std::string>(),
        std::optional<std::string>("")}) {
    const ProtectedPolicy policy(home);
    expect_cases(policy,
                 {{"/", true}, {"//", true}, {"/.", true}, {"/x/..", true}, {"/tmp", false}});
  }
}

// This platform's system folders, beside the fixed list.
TEST(ProtectedPolicy, PlatformSystemFolders) {
  const ProtectedPolicy policy(std::string("/Users/a"));
  // Each of these fourteen trees is closed at its root and below, but a longer name such as
  // "/procx" or the same name under "/tmp" is not.
  for (const char* tree : {"/proc", "/sys", "/dev", "/run", "/boot", "/etc", "/var", "/lib",
                           "/lib32", "/lib64", "/libx32", "/srv", "/snap", "/opt"}) {
    const std::string root(tree);
    expect_cases(policy, {{root, true},
                          {root + "/", true},
                          {root + "/x/y", true},
                          {root + "x", false},
                          {"/tmp" + root, false}});
  }
  // /home and /root themselves are protected, but what lies below them is not a system folder, so
  // a path such as /home/b/.cache/x stays open.
  expect_cases(policy, {
                           {"/home", true},
                           {"/home/", true},
                           {"/root", true},
                           {"/home/b/.cache/x", false},
                           {"/root/.cache/x", false},
                           {"/tmp", false},
                           {"/tmp/x", false},
                       });
  EXPECT_EQ(policy.paths().platform_system_trees.size(), 14u);
  EXPECT_EQ(policy.paths().platform_system_folders,
            (std::vector<std::filesystem::path>{"/home", "/root"}));
}

// A home folder inside a system tree keeps its own rules: what lies below it is not a system
// folder, the home folder itself and its protected folders still are protected.
TEST(ProtectedPolicy, HomeInsideASystemTree) {
  // A home under /var is judged by the home rules first: its caches are open, while its neighbour
  // /var/lib/other and /var itself stay closed.
  const ProtectedPolicy policy(std::string("/var/lib/builder"));
  expect_cases(policy, {
                           {"/var/lib/builder", true},
                           {"/var/lib/builder/Documents/x", true},
                           {"/var/lib/builder/.cache/pip", false},
                           {"/var/lib/other", true},
                           {"/var", true},
                       });
}

TEST(ProtectedPolicy, HomeIsNormalisedFirst) {
  // Each spelling normalises to "/tmp/home". A checked path is normalised too, so
  // "/tmp/x/../home/Documents/a" still meets the Documents rule.
  for (std::string home : {"/tmp/x/../home", "/tmp/./home/", "//tmp//home", "/tmp/home/a/.."}) {
    SCOPED_TRACE(home);
    const ProtectedPolicy policy(home);
    EXPECT_EQ(policy.paths().home, "/tmp/home");
    expect_cases(policy, {
                             {"/tmp/home", true},
                             {"/tmp/home/Documents", true},
                             {"/tmp/home/.ssh/id", true},
                             {"/tmp/x/../home/Documents/a", true},
                             {"/tmp/home/Library/Caches/x", false},
                         });
  }
}

// The folder HOME really names (links resolved) is the home folder too.
TEST(ProtectedPolicy, RealPathOfHomeIsAHomeFolder) {
  const testing::TempDir scratch;
  // canonical gives the fully resolved folder, which the stored real_home must equal.
  const std::filesystem::path real = std::filesystem::canonical(scratch.path()) / "real-home";
  std::filesystem::create_directories(real);
  std::filesystem::create_directory_symlink(real, scratch / "linked-home");
  const ProtectedPolicy policy((scratch / "linked-home").string());
  ASSERT_TRUE(policy.paths().real_home.has_value());
  EXPECT_EQ(*policy.paths().real_home, real);
  // Both the link's text and its target count as the home, so the rules apply to paths spelt
  // either way.
  expect_cases(policy, {
                           {real.string(), true},
                           {(real / "Documents/a").string(), true},
                           {(real / ".gnupg").string(), true},
                           {(real / "Library/Caches/x").string(), false},
                           {(scratch / "linked-home").string(), true},
                           {(scratch / "linked-home/Documents").string(), true},
                       });
}

// Checked on the real path: a folder reached through a link is judged as the folder it leads to.
TEST(ProtectedPolicy, ResolvedCheckFollowsEveryLink) {
  const testing::TempDir scratch;
  const std::filesystem::path base = std::filesystem::canonical(scratch.path());
  const std::filesystem::path home = base / "home";
  std::filesystem::create_directories(home / "Documents");
  std::filesystem::create_directories(home / "Library/Caches/app");
  std::filesystem::create_directories(base / "repo/.git/objects");
  // Four links: from a cache into a .git folder, from Library into Documents, from a cache back to
  // the home, and one that dangles.
  std::filesystem::create_directory_symlink(base / "repo/.git", home / "Library/Caches/git-link");
  std::filesystem::create_directory_symlink(home / "Documents", home / "Library/Logs-docs");
  std::filesystem::create_directory_symlink(home, home / "Library/Caches/back-home");
  std::filesystem::create_symlink(base / "missing", home / "Library/Caches/dangling");
  const ProtectedPolicy policy(home.string());

  // A link is judged by where it leads: git-link and Logs-docs are closed, and
  // back-home/Library/Caches/app is the open cache again. A dangling link counts as protected,
  // while a path that simply does not exist is open.
  const struct {
    std::filesystem::path path;
    bool is_protected;
  } cases[] = {
      {home / "Library/Caches/app", false},
      {home / "Library/Caches/git-link", true},
      {home / "Library/Caches/git-link/objects", true},
      {home / "Library/Logs-docs", true},
      {home / "Library/Caches/back-home", true},
      {home / "Library/Caches/back-home/Library/Caches/app", false},
      {home / "Library/Caches/dangling", true},
      {home / "Library/Caches/not-there", false},
      {home / "Documents", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.is_protected_resolved(c.path.native()), c.is_protected) << c.path;
    // This check does not depend on c: a file in Documents stays open to the media check after
    // links are resolved.
    EXPECT_FALSE(policy.is_protected_media_resolved((home / "Documents/x").native()));
  }
  // The length 7 includes the NUL byte, and text with an embedded NUL is answered as protected
  // rather than read as "/tmp".
  EXPECT_TRUE(policy.is_protected_resolved(std::string_view("/tmp\0/x", 7)));
  // real_path follows links anywhere inside the path and gives nullopt for a path that does not
  // exist.
  EXPECT_EQ(real_path(home / "Library/Caches/back-home/Documents"), home / "Documents");
  EXPECT_EQ(real_path(home / "not-there"), std::nullopt);
}

// Skipped folder names match byte for byte: no case folding and no trailing slash, and the empty
// name is not skipped.
TEST(SkippedDirNames, AreByteExact) {
  for (const char* name :
       {".git", "CloudKit", "CloudDocs", "FamilyCircle", "com.apple.Safari", "com.apple.HomeKit"}) {
    EXPECT_TRUE(is_skipped_dir_name(name)) << name;
  }
  for (const char* name : {"CloudKit2", "cloudkit", ".git/", ".Git", "node_modules", ""}) {
    EXPECT_FALSE(is_skipped_dir_name(name)) << name;
  }
}

TEST(ProcessPolicy, IsBuiltOnceFromHome) {
  // Each call returns the same object, built from this process's home, so the address compares
  // equal.
  const ProtectedPaths& first = protected_paths();
  EXPECT_EQ(&first, &protected_paths());
  EXPECT_TRUE(is_protected(first.home));
  EXPECT_EQ(is_protected_checked(first.home / "Documents"), true);
}

// Judged one component at a time from the parent's trail, as a walk does, every prefix of a
// path gets the answer its whole path gets: deep enough for the trail to be known, with the
// markers at, before and across the point where it starts to be used.
TEST(ProtectedPolicy, AnswerFromTheParentsTrailEqualsTheWholePathsAnswer) {
  const testing::TempDir scratch;
  std::filesystem::create_directories(scratch / "real-home");
  std::filesystem::create_directory_symlink(scratch / "real-home", scratch / "linked-home");
  const std::string real = std::filesystem::canonical(scratch / "real-home").native();
  // Eight extra components push each marker deep enough that the trail carried from the parents,
  // not the whole path, decides the answer.
  const std::string deep = "/1/2/3/4/5/6/7/8";
  const struct {
    std::optional<std::string> home;
    std::vector<std::string> paths;
  } homes[] = {
      {"/Users/a",
       {"/Users/a" + deep + "/.vscode/User/globalStorage/state.vscdb/x/y",
        "/Users/a" + deep + "/Library/Application Support/Code/User/settings.json/z",
        "/Users/a/1/2/3/Library/Application Support/Code/4/5/6/7/Settings.JSON",
        "/Users/a" + deep + "/x.vscode/settings.json",
        "/Users/a" + deep + "/.vscode/1/2/3/user/globalstorage/state.vscdbx/y",
        "/Users/a" + deep + "/user/globalstorage/state.vscdb/.vscode/x/state.vscdb",
        "/Users/a/1/2/3/4/5/6/.cursor/7/8/State.VSCDB/9", "/Users/a/1/2/3/4/5/6/7/.git/8/9",
        "/Users/a/1/2/3/4/5/6/7/x.git/.gitx/8", "/Users/a/Documents" + deep,
        "/Users/a/Library/Application Support/app.brackenwolde.desktop" + deep,
        "/Users/a/Library/Application Supportx/app.brackenwolde.desktop" + deep,
        "/Users/ab" + deep + "/.vscode/settings.json", "/usr" + deep, "/var" + deep,
        "/tmp" + deep + "/state.vscdb/9/.vscode/state.vscdb", "/home" + deep}},
      {"/var/home/a",
       {"/var/home/a" + deep + "/.vscode/state.vscdb", "/var/home/ab" + deep,
        "/var/home/a/.ssh" + deep}},
      // The home folder's own text holds the editor markers, which its entries' paths do not.
      {"/w/.vscode/User/globalStorage",
       {"/w/.vscode/User/globalStorage" + deep + "/settings.json",
        "/w/.vscode/User/globalStorage/1/2/3/4/5/6/state.vscdb/7/x"}},
      {std::nullopt, {deep + "/.vscode/settings.json", "/Documents" + deep}},
      {"", {deep + "/.vscode/settings.json", deep + "/Documents/x"}},
      {scratch.path().native() + "/linked-home",
       {scratch.path().native() + "/linked-home" + deep + "/.vscode/settings.json",
        real + deep + "/.vscode/a/settings.json", real + "/Documents" + deep,
        scratch.path().native() + "/other" + deep}},
  };
  for (const auto& [home, paths] : homes) {
    const ProtectedPolicy policy(home);
    for (const std::string& path : paths) {
      // Starts from the root's verdict, then feeds each component the trail from the step before
      // it, as a walk would.
      ProtectedVerdict verdict = policy.verdict_normal("/");
      std::string parent = "/";
      bool trail_used = false;
      // slash is the index of the slash before the next component, and end is npos on the last
      // one, where substr takes the rest. For "/usr/1" this gives name "usr" and parent "/usr",
      // then name "1" and parent "/usr/1", after which slash is npos and the loop ends.
      for (std::size_t slash = 0; slash != std::string::npos;) {
        const std::size_t end = path.find('/', slash + 1);
        const std::string name = path.substr(slash + 1, end - slash - 1);
        // Recorded before the call: a nonzero incoming trail shows that the trail carried
        // something at least once for this path.
        trail_used = trail_used || verdict.trail != 0;
        verdict = policy.entry_verdict(parent, name, verdict.trail);
        parent = path.substr(0, end);
        // After each step the verdict must equal the answer for the whole path so far.
        EXPECT_EQ(verdict.is_protected, policy.is_protected_normal(parent))
            << "home " << home.value_or("unset") << ": " << parent;
        slash = end;
      }
      // Each path must reach a point where the trail is used, or the case would show nothing about
      // it.
      EXPECT_TRUE(trail_used) << path;
    }
  }
}

}  // namespace
}  // namespace bw
