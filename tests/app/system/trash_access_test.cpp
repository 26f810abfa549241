#include "system/trash_access.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/temp_home.hpp"

namespace bw {

// Lets gtest show a TrashAccess in failure messages as its JSON text.
void PrintTo(const TrashAccess& a, std::ostream* out) { *out << trash_access_json(a); }

namespace {

namespace fs = std::filesystem;

TEST(TrashAccess, AListableTrashIsCountedDirectly) {
  testing::TempHome home;
  testing::TempDir tools;
  // Finder is not asked: a count from it would show here.
  testing::write_script(tools / "osascript", "echo 9");
  const testing::ScopedProgram osascript(SystemProgram::osascript, tools / "osascript");

  fs::create_directories(home / ".Trash");
  EXPECT_EQ(check_trash_access(), (TrashAccess{true, 0, false}));
  testing::write_file(home / ".Trash" / "old.txt", "o");
  fs::create_directories(home / ".Trash" / ".hidden folder");
  // The two entries give 2: hidden names are included, and a folder counts as one entry, not by
  // what it holds.
  EXPECT_EQ(check_trash_access(), (TrashAccess{true, 2, false}));
  EXPECT_EQ(trash_access_json(check_trash_access()),
            R"({"readable":true,"item_count":2,"needs_full_disk_access":false})");
}

TEST(TrashAccess, ALockedTrashIsCountedByFinder) {
  const struct {
    const char* name;
    std::optional<std::string> finder_output;  // nullopt: osascript fails
    TrashAccess access;
  } cases[] = {
      {"three items", "3\n", {false, 3, true}},
      {"none", "0\n", {false, 0, false}},
      {"not a number", "three\n", {false, 0, false}},
      {"Finder fails", std::nullopt, {false, 0, false}},
  };
  for (const auto& c : cases) {
    // None of these shapes is a listable folder. The link to Documents is not followed even though
    // its target holds a file, so only Finder's answer counts.
    for (const std::string_view trash : {"no .Trash", ".Trash a file", ".Trash a link"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(trash));
      testing::TempHome home;
      testing::TempDir tools;
      if (trash == ".Trash a file") testing::write_file(home / ".Trash", "x");
      if (trash == ".Trash a link") {
        testing::write_file(home / "Documents" / "a.txt", "a");
        fs::create_directory_symlink(home / "Documents", home / ".Trash");
      }
      testing::write_script(tools / "osascript",
                            c.finder_output ? "printf '" + *c.finder_output + "'" : "exit 1");
      const testing::ScopedProgram osascript(SystemProgram::osascript, tools / "osascript");
      EXPECT_EQ(check_trash_access(), c.access);
    }
  }
}

}  // namespace
}  // namespace bw
