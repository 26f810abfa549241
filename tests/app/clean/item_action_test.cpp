// What the clean does to one item: the file-system rules with every skip text, the pinned real
// path, an application's support files and the tool commands.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "catalog/scan_helpers.hpp"
#include "clean/item_action.hpp"
#include "policy/protected_paths.hpp"
#include "removal/anchored_path.hpp"
#include "storage/whole_file.hpp"
#include "testing/fixture_files.hpp"
#include "testing/immutable_file.hpp"
#include "testing/process_probe.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;
using testing::write_file;
using testing::write_script;

constexpr std::uint64_t kBytes = 4096;

class ItemAction : public ::testing::Test {
 protected:
  TempHome home;
  TempDir outside;
  ProtectedPolicy policy{home.path().string()};

  // The item as a scan of the home as it stands offers it, its place recorded.
  CatalogItem fs_item(const fs::path& path) const {
    CatalogItem item;
    item.id = "id:" + path.string();
    item.category_id = "logs";
    item.path = path;
    item.bytes = kBytes;
    item.file_count = 2;
    record_places(item);
    return item;
  }
  ItemActionResult trash(const CatalogItem& item) const {
    return act_on_item(item, CleanMode::trash, policy);
  }
  ItemActionResult remove(const CatalogItem& item) const {
    return act_on_item(item, CleanMode::permanent, policy);
  }
};

std::string skip_of(const ItemActionResult& result) {
  return result.has_value() ? "done " + std::to_string(*result) : result.error().reason;
}

TEST_F(ItemAction, FileSystemSkipsInBothModes) {
  write_file(home / "Library/Caches/real/f", "x");
  fs::create_directory_symlink(home / "Library/Caches/real", home / "Library/Caches/link");
  fs::create_directory_symlink(home / "gone", home / "Library/Caches/dangling");
  write_file(home / "Documents/report.txt", "r");
  CatalogItem no_path = fs_item("/x");
  no_path.path.reset();

  struct Case {
    CatalogItem item;
    std::string trash_skip;
    std::string permanent_skip;
  } cases[] = {
      {fs_item(home / "Library/Caches/link"), "refusing to trash symlink",
       "refusing to permanently delete symlink"},
      {fs_item(home / "Library/Caches/dangling"), "path no longer exists", "path no longer exists"},
      {fs_item(home / "Library/Caches/missing"), "path no longer exists", "path no longer exists"},
      {fs_item(home / "Documents/report.txt"),
       "denied by policy: " + (home / "Documents/report.txt").string(),
       "denied by policy: " + (home / "Documents/report.txt").string()},
      {fs_item(home.path()), "denied by policy: " + home.path().string(),
       "denied by policy: " + home.path().string()},
      {no_path, "FsTree item missing path", "FsTree item missing path"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skip_of(trash(c.item)), c.trash_skip) << *c.item.path;
    EXPECT_EQ(skip_of(remove(c.item)), c.permanent_skip) << *c.item.path;
  }
  EXPECT_TRUE(fs::exists(home / "Library/Caches/real/f"));
  EXPECT_TRUE(fs::exists(home / "Documents/report.txt"));
  EXPECT_FALSE(fs::exists(home / ".Trash/link"));
}

// Large Files lists files inside the media folders, so it cleans them: the same rule as its
// search. The folders themselves, every other protected place, and every other category's items
// there stay refused.
TEST_F(ItemAction, LargeFilesCleansWhatItsSearchOffers) {
  const auto large = [&](const fs::path& path) {
    CatalogItem item = fs_item(path);
    item.category_id = "large_files";
    return item;
  };
  const auto refused = [&](const fs::path& path) { return "denied by policy: " + path.string(); };
  write_file(home / "Documents/film.mov", "f");
  write_file(home / "Movies/Old/cut.mov", "c");
  write_file(home / ".ssh/id_big", "k");
  write_file(home / "Documents/kept.mov", "k");

  EXPECT_EQ(skip_of(trash(large(home / "Documents/film.mov"))), "done 4096");
  EXPECT_TRUE(fs::exists(home / ".Trash/film.mov"));
  EXPECT_EQ(skip_of(remove(large(home / "Movies/Old/cut.mov"))), "done 4096");
  EXPECT_FALSE(fs::exists(home / "Movies/Old/cut.mov"));
  for (const fs::path& closed :
       {home / "Documents", home / "Movies", home / ".ssh/id_big", home.path()}) {
    EXPECT_EQ(skip_of(trash(large(closed))), refused(closed));
    EXPECT_EQ(skip_of(remove(large(closed))), refused(closed));
  }
  EXPECT_EQ(skip_of(trash(fs_item(home / "Documents/kept.mov"))),
            refused(home / "Documents/kept.mov"));
  EXPECT_TRUE(fs::exists(home / "Documents/kept.mov"));
  EXPECT_TRUE(fs::exists(home / ".ssh/id_big"));
  EXPECT_TRUE(fs::is_directory(home / "Movies/Old"));
}

// A selected folder holding a link to a folder outside: only the link goes with it.
TEST_F(ItemAction, LinksInsideASelectedFolderAreNeverFollowed) {
  write_file(outside / "keep/precious.txt", "p");
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    write_file(home / "Library/Logs/app/log.txt", "l");
    fs::create_directory_symlink(outside / "keep", home / "Library/Logs/app/to-outside");
    // A move counts what the scan found; a removal what the disk got back.
    const std::uint64_t freed =
        mode == CleanMode::trash ? kBytes
                                 : testing::allocated_bytes(home / "Library/Logs/app") +
                                       testing::allocated_bytes(home / "Library/Logs/app/log.txt");
    const ItemActionResult result = act_on_item(fs_item(home / "Library/Logs/app"), mode, policy);
    EXPECT_EQ(skip_of(result), "done " + std::to_string(freed));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Library/Logs/app")));
    EXPECT_TRUE(fs::exists(outside / "keep/precious.txt"));
  }
  EXPECT_TRUE(fs::is_symlink(home / ".Trash/app/to-outside"));
}

// After the scan, ~/Library/Logs became a link to ~/Documents. The item below it now names a
// protected file through the link: its real path is checked, so nothing is removed.
TEST_F(ItemAction, AFolderAboveSwappedForALinkToAProtectedFolderIsRefused) {
  write_file(home / "Library/Logs/old.log", "log");
  const CatalogItem item = fs_item(home / "Library/Logs/old.log");
  fs::remove_all(home / "Library/Logs");
  write_file(home / "Documents/old.log", "precious");
  fs::create_directory_symlink(home / "Documents", home / "Library/Logs");

  const std::string expected = "denied by policy: " + (home / "Library/Logs/old.log").string();
  EXPECT_EQ(skip_of(trash(item)), expected);
  EXPECT_EQ(skip_of(remove(item)), expected);
  EXPECT_TRUE(fs::exists(home / "Documents/old.log"));
  EXPECT_FALSE(fs::exists(home / ".Trash/old.log"));
}

// Every entry below `root`: a file by its size and a digest of its content, "dir" for a
// folder, "-> target" for a link.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name] = "dir";
    } else {
      const std::string content = read_whole_file(entry.path()).value_or("(unreadable)");
      tree[name] = std::to_string(content.size()) + " bytes, digest " +
                   std::to_string(std::hash<std::string>{}(content));
    }
  }
  return tree;
}

// Between the scan and the clean a folder on the item's way (or the item itself) is moved
// aside and a link put in its place to an outside folder holding a look-alike: nothing outside
// is touched, in either mode, and the item is left for a new scan.
TEST_F(ItemAction, AFolderSwappedForALinkAfterTheScanSendsTheCleanNowhere) {
  const std::string changed(kChangedSinceScan);
  struct Case {
    std::string swapped;  // below the home
    std::string trash_skip;
    std::string permanent_skip;
  } cases[] = {
      {"Library/Caches", changed, changed},
      {"Library", changed, changed},
      {"Library/Caches/victim", "refusing to trash symlink",
       "refusing to permanently delete symlink"},
  };
  const fs::path victim = home / "Library/Caches/victim";
  for (const Case& c : cases) {
    for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
      write_file(victim / "data.bin", std::string(124456, 'h'));
      const CatalogItem item = fs_item(victim);
      // The look-alike: the swapped folder's counterpart outside, with the same names.
      const fs::path decoy = outside / "decoy";
      const fs::path below = fs::relative(victim, home / c.swapped);
      write_file(decoy / below / "data.bin", std::string(124456, 'o'));
      write_file(decoy / below / "more/notes.txt", "outside");
      const auto before = tree_of(outside.path());
      fs::rename(home / c.swapped, home / "aside");
      fs::create_directory_symlink(decoy, home / c.swapped);

      const ItemActionResult result = act_on_item(item, mode, policy);
      EXPECT_EQ(skip_of(result), mode == CleanMode::trash ? c.trash_skip : c.permanent_skip)
          << c.swapped;
      EXPECT_EQ(tree_of(outside.path()), before) << c.swapped;
      EXPECT_FALSE(fs::exists(home / ".Trash/victim")) << c.swapped;

      fs::remove(home / c.swapped);
      fs::rename(home / "aside", home / c.swapped);
      fs::remove_all(decoy);
      fs::remove_all(victim);
    }
  }
}

// The same for the listed paths of an application's support files.
TEST_F(ItemAction, ApplicationSupportFilesStayWhereTheScanFoundThem) {
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    write_file(home / "Library/Caches/Tool/c", "c");
    write_file(home / "Library/Logs/Tool/l", "l");
    CatalogItem item;
    item.id = "app";
    item.category_id = "app_leftovers";
    item.bytes = 700;
    item.action_key = "app_leftovers:" + (home / "Library/Caches/Tool").string() + "\n" +
                      (home / "Library/Logs/Tool").string();
    record_places(item);
    write_file(outside / "decoy/Tool/c", "outside");
    const auto before = tree_of(outside.path());
    fs::rename(home / "Library/Caches", home / "aside");
    fs::create_directory_symlink(outside / "decoy", home / "Library/Caches");

    EXPECT_EQ(skip_of(act_on_item(item, mode, policy)), kChangedSinceScan);
    EXPECT_EQ(tree_of(outside.path()), before);
    EXPECT_TRUE(fs::exists(home / "Library/Logs/Tool/l")) << "the list ends at the first failure";

    fs::remove(home / "Library/Caches");
    fs::rename(home / "aside", home / "Library/Caches");
    fs::remove_all(outside / "decoy");
  }
  EXPECT_FALSE(fs::exists(home / ".Trash/Tool"));
}

// An item the scan found is still removed where it was when nothing changed on its way, also
// when a folder above is a link that was there at the scan already.
TEST_F(ItemAction, ALinkAboveThatWasThereAtTheScanIsFollowedAsTheScanDid) {
  write_file(outside / "real/victim/f", "x");
  fs::create_directories(home / "Library");
  fs::create_directory_symlink(outside / "real", home / "Library/Caches");
  const std::uint64_t freed = testing::allocated_bytes(outside / "real/victim") +
                              testing::allocated_bytes(outside / "real/victim/f");
  EXPECT_EQ(skip_of(remove(fs_item(home / "Library/Caches/victim"))),
            "done " + std::to_string(freed));
  EXPECT_FALSE(fs::exists(outside / "real/victim"));
  EXPECT_TRUE(fs::exists(outside / "real"));
}

// "Operation not permitted" counts as locked or busy for a permanent delete only.
TEST_F(ItemAction, LockedOrBusyWordsDependOnTheMode) {
  write_file(home / "Library/Caches/pinned/f", "x");
  testing::ScopedImmutable locked(home / "Library/Caches/pinned/f");
  if (!locked.active()) GTEST_SKIP() << "cannot mark a file immutable here (needs root on ext4)";
  const fs::path file = home / "Library/Caches/pinned/f";
  EXPECT_EQ(skip_of(remove(fs_item(file))), "skipped locked/busy: Operation not permitted");
  EXPECT_EQ(skip_of(trash(fs_item(file))), "Error during a `trash` operation: cannot move " +
                                               file.string() + ": Operation not permitted");
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(ItemAction, ApplicationSupportFiles) {
  write_file(home / "Library/Application Support/Tool/data", "d");
  write_file(home / "Library/Preferences/tool.plist", "p");
  write_file(home / "Documents/Tool/kept", "k");
  const auto leftovers = [&](std::string paths) {
    CatalogItem item;
    item.id = "app";
    item.category_id = "app_leftovers";
    item.bytes = 700;
    item.file_count = 3;
    item.action_key = "app_leftovers:" + paths;
    record_places(item);
    return item;
  };
  const std::string support = (home / "Library/Application Support/Tool").string();
  const std::string plist = (home / "Library/Preferences/tool.plist").string();
  const std::string documents = (home / "Documents/Tool").string();

  EXPECT_EQ(
      skip_of(remove(leftovers((home / "gone1").string() + "\n" + (home / "gone2").string()))),
      "done 0");
  EXPECT_EQ(skip_of(trash(leftovers(documents + "\n" + support + "\n\n" + plist))), "done 700");
  EXPECT_TRUE(fs::exists(home / ".Trash/Tool/data"));
  EXPECT_TRUE(fs::exists(home / ".Trash/tool.plist"));
  EXPECT_TRUE(fs::exists(home / "Documents/Tool/kept"));

  // A failure ends the item with the text as it stands, without the locked/busy prefix.
  write_file(home / "Library/Caches/Tool/f", "x");
  write_file(home / "Library/Logs/Tool/l", "x");
  testing::ScopedImmutable locked(home / "Library/Caches/Tool/f");
  if (!locked.active()) GTEST_SKIP() << "cannot mark a file immutable here (needs root on ext4)";
  const std::string caches = (home / "Library/Caches/Tool").string();
  const std::string logs = (home / "Library/Logs/Tool").string();
  EXPECT_EQ(skip_of(remove(leftovers(caches + "\n" + logs))),
            "1 entry could not be removed, the first: " + caches + "/f (Operation not permitted)");
  EXPECT_TRUE(fs::exists(home / "Library/Logs/Tool/l"));
}

// Protected places inside an item never go, whichever item holds them. Both modes leave them,
// with the folders leading to them, and take the rest (a move as one Trash entry named as the
// item, everything at its place in it); the item is told partly cleaned with its figure.
TEST_F(ItemAction, ProtectedPlacesInsideAnItemSurviveBothModes) {
  struct Case {
    const char* item;  // below the home
    std::vector<const char*> kept;
    std::size_t places;             // the protected places the files above lie in
    std::vector<const char*> gone;  // files below the item
  } cases[] = {
      {"Library/Caches/com.tool",
       {"repo/.git/config", "repo/.git/objects/pack"},
       1,
       {"blob", "repo/src.c"}},
      {"Library/Developer/Xcode/DerivedData/App-abc",
       {"SourcePackages/checkouts/lib/.git/HEAD"},
       1,
       {"Build/out.o", "SourcePackages/checkouts/lib/Package.swift"}},
      {"Library/Application Support/Cursor",
       {"User/settings.json", "User/globalStorage/state.vscdb"},
       2,
       {"CachedData/blob", "logs/main.log"}},
  };
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    for (const Case& c : cases) {
      const fs::path item_path = home / c.item;
      const fs::path trashed = home / ".Trash" / item_path.filename();
      std::uint64_t leaving = 0;
      for (const char* rel : c.kept) write_file(item_path / rel, "kept");
      for (const char* rel : c.gone) {
        write_file(item_path / rel, std::string(5000, 'g'));
        leaving += testing::allocated_bytes(item_path / rel);
      }
      const ItemActionResult result = act_on_item(fs_item(item_path), mode, policy);
      ASSERT_FALSE(result.has_value()) << c.item;
      EXPECT_TRUE(result.error().partly) << result.error().reason;
      EXPECT_TRUE(result.error().reason.starts_with("kept " + std::to_string(c.places) +
                                                    " protected place"))
          << result.error().reason;
      for (const char* rel : c.kept) EXPECT_TRUE(fs::exists(item_path / rel)) << rel;
      for (const char* rel : c.gone) EXPECT_FALSE(fs::exists(item_path / rel)) << rel;
      if (mode == CleanMode::trash) {
        EXPECT_EQ(result.error().freed_bytes, kBytes);
        EXPECT_EQ(result.error().files, 2u);
        for (const char* rel : c.gone) EXPECT_TRUE(fs::exists(trashed / rel)) << rel;
        for (const char* rel : c.kept) EXPECT_FALSE(fs::exists(trashed / rel)) << rel;
      } else {
        EXPECT_EQ(result.error().files, c.gone.size());
        // What went is the files and the folders that held nothing kept.
        EXPECT_GE(result.error().freed_bytes, leaving);
        EXPECT_LT(result.error().freed_bytes, leaving + 8 * 4096);
        EXPECT_FALSE(fs::exists(trashed));
      }
      fs::remove_all(item_path);
      fs::remove_all(home / ".Trash");
    }
  }
}

// A cache measured with du is offered as what its clean takes: the protected places inside it
// and the folders leading to them stay out of the figure, which both modes free and which is
// what leaves the cache's place. A move takes the rest as one Trash entry, each entry at its
// place; a cache holding nothing protected goes whole.
TEST_F(ItemAction, ADuMeasuredCacheShowsWhatItsCleanFrees) {
  struct Case {
    const char* what;
    const char* cache;              // below the home
    std::vector<const char*> kept;  // below the cache
    std::vector<const char*> gone;
  } cases[] = {
      {"a repository",
       ".npm",
       {"pkg/repo/.git/HEAD", "pkg/repo/.git/objects/ab/cdef"},
       {"pkg/repo/src.c", "_cacache/index"}},
      {"an editor's state", ".npm", {"ext/User/globalStorage/state.vscdb"}, {"ext/blob", "tmp/x"}},
      {"both, one at the top",
       ".npm",
       {".git/config", "a/b/c/state.vscdb"},
       {"a/b/c/other", "a/d/e"}},
      {"a package checkout",
       "Library/Developer/Xcode/DerivedData/App-abc",
       {"SourcePackages/checkouts/swift-log/.git/HEAD",
        "SourcePackages/checkouts/swift-log/.git/objects/pack/p.pack"},
       {"SourcePackages/checkouts/swift-log/Package.swift",
        "SourcePackages/checkouts/swift-log/Sources/Logging/Logging.swift",
        "SourcePackages/repositories/swift-log-1a2b/packed-refs", "Build/Products/Debug/App",
        "Index.noindex/DataStore/v5/units/u1", "info.plist"}},
      {"nothing protected", ".npm", {}, {"x/y", "z"}},
  };
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    for (const Case& c : cases) {
      const fs::path cache = home / c.cache;
      const fs::path trashed = home / ".Trash" / cache.filename();
      for (const char* rel : c.kept) write_file(cache / rel, std::string(9000, 'k'));
      for (const char* rel : c.gone) write_file(cache / rel, std::string(5000, 'g'));
      std::vector<CatalogItem> items = scan_single_path("pkg_npm", cache, true, "hint", 30);
      ASSERT_EQ(items.size(), 1u) << c.what;
      record_places(items[0]);
      const std::uint64_t before = testing::tree_allocated_bytes(cache);

      const ItemActionResult result = act_on_item(items[0], mode, policy);
      ASSERT_EQ(result.has_value(), c.kept.empty()) << c.what << ": " << skip_of(result);
      const std::uint64_t freed = result ? *result : result.error().freed_bytes;
      EXPECT_EQ(items[0].bytes, freed) << c.what;
      EXPECT_EQ(before - testing::tree_allocated_bytes(cache), freed) << c.what;
      for (const char* rel : c.kept) EXPECT_TRUE(fs::exists(cache / rel)) << rel;
      for (const char* rel : c.gone) EXPECT_FALSE(fs::exists(cache / rel)) << rel;
      if (mode == CleanMode::trash) {
        const std::string content(5000, 'g');
        std::map<std::string, std::string> expected;
        for (const char* rel : c.gone) {
          expected[rel] = "5000 bytes, digest " + std::to_string(std::hash<std::string>{}(content));
          for (fs::path up = fs::path(rel).parent_path(); !up.empty(); up = up.parent_path())
            expected[up.string()] = "dir";
        }
        EXPECT_EQ(tree_of(trashed), expected) << c.what;
      }
      fs::remove_all(cache);
      fs::remove_all(home / ".Trash");
    }
  }
}

// An entry that cannot go beside a protected place: in both modes it stays with the protected
// place, the rest goes, and the reason names it; the freed figure is what left the cache.
TEST_F(ItemAction, AnEntryThatCannotGoBesideAProtectedPlaceStays) {
  const fs::path cache = home / "Library/Developer/Xcode/DerivedData/App-abc";
  const fs::path checkout = cache / "SourcePackages/checkouts/lib";
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    write_file(checkout / ".git/HEAD", "ref");
    write_file(checkout / "Sources/lib.swift", std::string(6000, 's'));
    write_file(checkout / "locked.swift", "l");
    write_file(cache / "Build/out.o", std::string(30000, 'o'));
    std::vector<CatalogItem> items = scan_single_path("xcode_derived", cache, true, "hint", 30);
    ASSERT_EQ(items.size(), 1u);
    record_places(items[0]);
    const std::uint64_t before = testing::tree_allocated_bytes(cache);
    ItemActionResult result = std::unexpected(ItemSkip(""));
    {
      const testing::ScopedImmutable locked(checkout / "locked.swift");
      if (!locked.active())
        GTEST_SKIP() << "cannot mark a file immutable here (needs root on ext4)";
      result = act_on_item(items[0], mode, policy);
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().partly);
    EXPECT_EQ(result.error().reason,
              std::string(mode == CleanMode::trash ? "" : "skipped locked/busy: ") +
                  "1 entry could not be " + (mode == CleanMode::trash ? "moved" : "removed") +
                  ", the first: " + (checkout / "locked.swift").string() +
                  " (Operation not permitted)");
    EXPECT_EQ(result.error().freed_bytes, before - testing::tree_allocated_bytes(cache));
    EXPECT_TRUE(fs::exists(checkout / ".git/HEAD"));
    EXPECT_TRUE(fs::exists(checkout / "locked.swift"));
    EXPECT_FALSE(fs::exists(checkout / "Sources"));
    EXPECT_FALSE(fs::exists(cache / "Build"));
    EXPECT_EQ(fs::exists(home / ".Trash/App-abc/SourcePackages/checkouts/lib/Sources/lib.swift"),
              mode == CleanMode::trash);
    fs::remove_all(cache);
    fs::remove_all(home / ".Trash");
  }
}

// An application's support files: a location holding an editor's state is worked around in
// both modes while the others go, and the item is told partly cleaned.
TEST_F(ItemAction, ApplicationSupportFilesKeepAnEditorsState) {
  const fs::path editor = home / "Library/Application Support/Cursor";
  const fs::path caches = home / "Library/Caches/com.cursor";
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    write_file(editor / "User/settings.json", "{}");
    write_file(editor / "Cache/blob", std::string(6000, 'b'));
    write_file(caches / "c", std::string(6000, 'c'));
    CatalogItem item;
    item.id = "app";
    item.category_id = "app_leftovers";
    item.bytes = 20000;
    item.action_key = "app_leftovers:" + caches.string() + "\n" + editor.string();
    record_places(item);

    const ItemActionResult result = act_on_item(item, mode, policy);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().partly) << result.error().reason;
    EXPECT_GT(result.error().freed_bytes, 0u);
    EXPECT_TRUE(fs::exists(editor / "User/settings.json"));
    EXPECT_FALSE(fs::exists(caches));
    EXPECT_FALSE(fs::exists(editor / "Cache/blob"));
    EXPECT_EQ(fs::exists(home / ".Trash/Cursor/Cache/blob"), mode == CleanMode::trash);
    fs::remove_all(home / ".Trash");
  }
}

// A file item is cleaned only as it was reviewed: written to, appended to, or made again since
// the scan, it stays, in both modes. A folder keeps today's check, as caches change all the time.
TEST_F(ItemAction, AFileChangedSinceTheScanIsSkipped) {
  const fs::path file = home / "Downloads/thesis.pdf";
  const std::vector<std::function<void()>> changes = {
      [&] { write_file(file, std::string(8000, 'e')); },
      [&] { std::ofstream(file, std::ios::app) << "more"; },
      [&] {
        const auto when = fs::last_write_time(file);
        fs::last_write_time(file, when + std::chrono::seconds(5));
      },
  };
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    for (const auto& change : changes) {
      write_file(file, std::string(8000, 'o'));
      const CatalogItem item = fs_item(file);
      change();
      EXPECT_EQ(skip_of(act_on_item(item, mode, policy)), kChangedSinceScan);
      EXPECT_TRUE(fs::exists(file));
    }
  }
  write_file(home / "Library/Caches/tool/a", "a");
  const CatalogItem folder = fs_item(home / "Library/Caches/tool");
  write_file(home / "Library/Caches/tool/b", "b");
  EXPECT_TRUE(remove(folder).has_value());
}

// Another user's folder reached from the home is refused at the clean too, in both modes.
TEST_F(ItemAction, AnotherUsersFolderIsNeverCleaned) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  write_file(outside / "bob/Library/Caches/app/f", "bob's");
  fs::create_directories(home / "Library");
  fs::create_directory_symlink(outside / "bob/Library/Caches", home / "Library/Caches");
  ASSERT_EQ(::chown((outside / "bob/Library/Caches/app").c_str(), 4242, 4242), 0);
  for (const CleanMode mode : {CleanMode::trash, CleanMode::permanent}) {
    const std::string reason =
        skip_of(act_on_item(fs_item(home / "Library/Caches/app"), mode, policy));
    EXPECT_EQ(reason, "refused: " + (outside / "bob/Library/Caches/app").string() +
                          " belongs to another user");
  }
  EXPECT_TRUE(fs::exists(outside / "bob/Library/Caches/app/f"));
}

// A removal that stops part way is told partly cleaned with what went, never as a failure.
TEST_F(ItemAction, APartlyRemovedFolderIsToldPartly) {
  write_file(home / "Library/Caches/tool/first", std::string(9000, 'a'));
  write_file(home / "Library/Caches/tool/sub/locked", "l");
  write_file(home / "Library/Caches/tool/sub/later/after", std::string(9000, 'z'));
  testing::ScopedImmutable locked(home / "Library/Caches/tool/sub/locked");
  if (!locked.active()) GTEST_SKIP() << "cannot mark a file immutable here (needs root on ext4)";
  const ItemActionResult result = remove(fs_item(home / "Library/Caches/tool"));
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(fs::exists(home / "Library/Caches/tool/first"));
  EXPECT_FALSE(fs::exists(home / "Library/Caches/tool/sub/later"));
  EXPECT_TRUE(result.error().partly);
  EXPECT_EQ(result.error().files, 2u);
  EXPECT_GT(result.error().freed_bytes, 0u);
  EXPECT_EQ(result.error().reason,
            "skipped locked/busy: 1 entry could not be removed, the first: " +
                (home / "Library/Caches/tool/sub/locked").string() + " (Operation not permitted)");
}

class ToolActions : public ItemAction {
 protected:
  TempDir bin;
  ScopedEnv path{"PATH", bin.path().string()};

  static CatalogItem tool_item(std::optional<std::string> action_key) {
    CatalogItem item;
    item.id = "docker:build_cache";
    item.category_id = "docker_unused";
    item.logical_kind = LogicalKind::docker_image;
    item.bytes = 123;
    item.action_key = std::move(action_key);
    return item;
  }
};

TEST_F(ToolActions, ProgramMissingIsTheSystemsStartFailure) {
  EXPECT_EQ(skip_of(remove(tool_item("docker:prune_build_cache"))), "No such file or directory");
}

TEST_F(ToolActions, ExitStatusesAndKeys) {
  write_script(bin / "docker", "echo \"$@\" >> \"" + (bin / "calls").string() +
                                   "\"\n"
                                   "case \"$1\" in builder) exit 0;; container) exit 3;; "
                                   "image) kill -9 $$;; esac\n");
  write_script(bin / "xcrun", "exit 1\n");
  struct Case {
    std::optional<std::string> key;
    std::string result;
  } cases[] = {
      {"docker:prune_build_cache", "done 123"},
      {"docker:prune_containers", "docker container prune exited exit status: 3"},
      {"docker:prune_images", "docker image prune exited signal: 9 (SIGKILL)"},
      {"xcrun:simctl_delete_unavailable", "simctl exited exit status: 1"},
      {std::nullopt, "missing action_key for logical item"},
      {"docker:prune_everything", "unknown action_key: docker:prune_everything"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skip_of(trash(tool_item(c.key))), c.result) << c.key.value_or("(none)");
  }
  EXPECT_EQ(read_whole_file(bin / "calls").value_or(""),
            "builder prune -a -f\ncontainer prune -f\nimage prune -a -f\n");
}

TEST_F(ToolActions, ACommandPastItsLimitIsStoppedWithEverythingItStarted) {
  write_script(bin / "docker", "/bin/sh -c 'echo $$ > \"" + (bin / "pid").string() +
                                   "\"; exec /bin/sleep 60' &\nexec /bin/sleep 60\n");
  const auto begin = std::chrono::steady_clock::now();
  const ItemActionResult result =
      act_on_item(tool_item("docker:prune_build_cache"), CleanMode::trash, policy,
                  {{}, std::chrono::milliseconds(300)});
  EXPECT_EQ(skip_of(result), "docker builder prune ran out of time and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  const auto helper = testing::pid_written_to(bin / "pid", std::chrono::seconds(1));
  ASSERT_TRUE(helper);
  EXPECT_TRUE(testing::ends_within(*helper, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace bw
