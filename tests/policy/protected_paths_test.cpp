/*
 * Specifies ProtectedPolicy's verdicts for paths measured against a home folder: system prefixes,
 * home-relative folders, names protected at any depth, a case-folded editor-settings rule, and a
 * media variant that opens some files. Each case goes through expect_cases, which reports the path
 * that failed. Matching is by whole path components and applies after . and .. are resolved, and
 * the fixed lists are checked through paths(). The last test covers the process-wide policy built
 * once from the real home.
 */
#include "policy/protected_paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

struct PolicyCase {
  std::string path;
  bool is_protected;
};

void expect_cases(const ProtectedPolicy& policy, std::initializer_list<PolicyCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(policy.is_protected(c.path), c.is_protected) << c.path;
  }
}

TEST(ProtectedPolicy, HomeAndItsProtectedFolders) {
  // Both spellings of home must give the same verdicts, so a trailing slash on the home is
  // ignored; SCOPED_TRACE names which spelling failed.
  for (std::string home : {"/Users/a", "/Users/a/"}) {
    SCOPED_TRACE(home);
    const ProtectedPolicy policy(home);
    // Component boundaries matter here: /Users/ab is not inside /Users/a and Library/Mailboxes is
    // not Library/Mail, and names compare with case, so documents and library/mail stay open.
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
  const ProtectedPolicy policy(std::string("/Users/a"));
  // /usr2 and /usrlocal show that a prefix must end on a component; .git is protected as a whole
  // name at any depth but not as .gitignore or x.git, and state.vscdb matches only with exact
  // case.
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
  // Under the home this rule folds case, so CODE and Settings.JSON still match, and the folder may
  // carry a suffix as in Code - Insiders; only settings.json and state.vscdb (with its .backup)
  // are covered, not other files beside them.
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
      {"/usr/local/Music/x", false},
  };
  // A true result means the path stays closed: files inside Documents or a photos library are
  // opened, while the Documents folder itself and mail stay closed; .git under Documents and paths
  // outside the home give false here.
  for (const auto& c : cases) {
    EXPECT_EQ(policy.is_protected_media(c.path), c.closed) << c.path;
  }
}

TEST(ProtectedPolicy, UnsetAndEmptyHome) {
  // With no home the policy uses "/" as home, so home-relative folders apply at the top level and
  // /Users/a/Documents is not protected.
  const ProtectedPolicy unset(std::nullopt);
  EXPECT_EQ(unset.paths().home, "/");
  expect_cases(unset, {
                          {"/", true},
                          {"/Documents/x", true},
                          {"/Library/Mail", true},
                          {"/Users/a/Documents/x", false},
                          {"/tmp/x", false},
                      });

  // An empty home is kept as given, so the home rules match relative paths such as Documents/x and
  // the empty path itself, but not absolute ones.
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
  // The counts and the first and last entries pin the order of each list as well as its size.
  ASSERT_EQ(p.absolute_paths.size(), 5u);
  EXPECT_EQ(p.absolute_paths.front(), "/System");
  EXPECT_EQ(p.absolute_paths.back(), "/Library/Apple");
  ASSERT_EQ(p.home_relative_paths.size(), 18u);
  EXPECT_EQ(p.home_relative_paths.front(), "Documents");
  EXPECT_EQ(p.home_relative_paths.back(), "Library/Application Support/app.brackenwolde.desktop");
  EXPECT_EQ(p.protected_names, std::vector<std::string>{".git"});
}

// Matching is an exact byte comparison: no case folding, no trailing slash, and the empty name is
// not skipped.
TEST(SkippedDirNames, AreByteExact) {
  for (const char* name :
       {".git", "CloudKit", "CloudDocs", "FamilyCircle", "com.apple.Safari", "com.apple.HomeKit"}) {
    EXPECT_TRUE(is_skipped_dir_name(name)) << name;
  }
  for (const char* name : {"CloudKit2", "cloudkit", ".git/", ".Git", "node_modules", ""}) {
    EXPECT_FALSE(is_skipped_dir_name(name)) << name;
  }
}

// protected_paths() returns the same object on every call; its home is protected and Documents
// under it is reported true by the checked variant.
TEST(ProcessPolicy, IsBuiltOnceFromHome) {
  const ProtectedPaths& first = protected_paths();
  EXPECT_EQ(&first, &protected_paths());
  EXPECT_TRUE(is_protected(first.home));
  EXPECT_EQ(is_protected_checked(first.home / "Documents"), true);
}

}  // namespace
}  // namespace bw
