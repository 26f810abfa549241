#include "system/trash_emptying.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "impact/history_file.hpp"
#include "impact/stats_file.hpp"
#include "process/child_process.hpp"
#include "registry/category_table.hpp"
#include "storage/whole_file.hpp"
#include "system_categories/system_scans.hpp"
#include "testing/fixture_files.hpp"
#include "testing/immutable_file.hpp"
#include "testing/private_mounts.hpp"
#include "testing/scoped_program.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// Finder stand-in: answers the count from "<script>.count" (failing when it is missing) and, on
// "empty the trash", logs the call, then fails with "<script>.fail" on standard error when that
// exists, else moves "<script>.after" into the count (none left: the count becomes unreadable).
constexpr std::string_view kFakeFinder = R"(case "$2" in
  *"get count of items in trash") [ -f "$0.count" ] && exec cat "$0.count"; exit 1 ;;
  *"empty the trash")
    echo emptied >> "$0.log"
    if [ -f "$0.fail" ]; then cat "$0.fail" >&2; exit 1; fi
    if [ -f "$0.after" ]; then mv "$0.after" "$0.count"; else rm -f "$0.count"; fi ;;
  *) exit 64 ;;
esac)";

// du stand-in: every folder it is given measures 8 KiB; each run is logged.
constexpr std::string_view kFakeDu =
    "echo run >> \"$0.log\"; shift; for p in \"$@\"; do printf '8\\t%s\\n' \"$p\"; done";

// Members are built in declaration order. So trash_ can use home_, and system_du_ captures the
// real du path before du_ replaces it.
class EmptyTrashTest : public ::testing::Test {
 protected:
  // Every test starts with an empty, listable .Trash, so the direct path is taken unless the test
  // removes or replaces it.
  EmptyTrashTest() {
    testing::write_script(tools_ / "osascript", kFakeFinder);
    testing::write_script(tools_ / "du", kFakeDu);
    fs::create_directories(trash_);
  }

  // A nullopt leaves its file absent. With no before count, Finder's count query fails; with no
  // after count, emptying deletes the count so later reads fail.
  void finder_counts(std::optional<std::string> before, std::optional<std::string> after) {
    if (before) testing::write_file(tools_ / "osascript.count", *before);
    if (after) testing::write_file(tools_ / "osascript.after", *after);
  }
  bool finder_asked_to_empty() const { return fs::exists(tools_ / "osascript.log"); }

  testing::TempHome home_;
  testing::TempDir tools_;
  fs::path trash_ = home_ / ".Trash";
  fs::path system_du_ = system_program_path(SystemProgram::du);
  testing::ScopedProgram osascript_{SystemProgram::osascript, tools_ / "osascript"};
  testing::ScopedProgram du_{SystemProgram::du, tools_ / "du"};
  JobRegistry jobs_;
};

TEST_F(EmptyTrashTest, RefusesBeforeTouchingAnything) {
  testing::write_file(trash_ / "old.txt", "x");
  const auto unconfirmed = empty_trash(jobs_, false);
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().message(), "Empty Trash was not confirmed");

  // With a scan job holding the registry, an unconfirmed call still reports the confirmation
  // error, so confirmation is checked before the busy check.
  ASSERT_TRUE(jobs_.start_job(JobKind::scan));
  EXPECT_EQ(empty_trash(jobs_, false).error().message(), "Empty Trash was not confirmed");
  const auto busy = empty_trash(jobs_, true);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(), "another job is already running");

  // Neither refusal removes a file, writes history or asks Finder.
  EXPECT_TRUE(fs::exists(trash_ / "old.txt"));
  EXPECT_TRUE(load_history().empty());
  EXPECT_FALSE(finder_asked_to_empty());
}

TEST_F(EmptyTrashTest, DirectEmptyingSkipsProtectedEntriesAndJournalsTheRest) {
  testing::write_file(trash_ / ".git" / "HEAD", "ref");
  testing::write_file(trash_ / "report.pdf", std::string(10'000, 'r'));
  // The expected size is the file's allocated bytes, not its 10,000 bytes of content.
  const std::uint64_t n = testing::allocated_bytes(trash_ / "report.pdf");

  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->requested_bytes, n);
  EXPECT_EQ(result->freed_bytes, n);
  EXPECT_EQ(result->files_moved, 1u);
  // .git is left with the reason "denied" and kept out of requested_bytes, which equals
  // report.pdf's n alone.
  ASSERT_EQ(result->skipped.size(), 1u);
  EXPECT_EQ(result->skipped[0],
            (SkipReason{(trash_ / ".git").string(), trash_ / ".git", "denied"}));
  EXPECT_TRUE(result->errors.empty());
  EXPECT_TRUE(fs::exists(trash_ / ".git" / "HEAD"));
  EXPECT_FALSE(fs::exists(trash_ / "report.pdf"));
  EXPECT_FALSE(finder_asked_to_empty());

  const auto history = load_history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].item_ids, std::vector<std::string>{"empty_trash"});
  EXPECT_EQ(history[0].requested_bytes, n);
  EXPECT_EQ(history[0].freed_bytes, n);
  EXPECT_EQ(history[0].skipped, result->skipped);
  // The whole clean is journalled under the single id empty_trash, with one breakdown row for the
  // trash category. The stats gain the same n and one clean.
  EXPECT_EQ(history[0].category_breakdown, (std::vector<HistoryCategory>{{"trash", "Trash", n}}));
  const StatsFile stats = load_stats();
  EXPECT_EQ(stats.lifetime_freed_bytes, n);
  EXPECT_EQ(stats.lifetime_cleans, 1u);
  EXPECT_EQ(stats.by_category, (std::vector<HistoryCategory>{{"trash", "Trash", n}}));
}

// Thousands of small folders cost one du run per batch, not one each.
TEST_F(EmptyTrashTest, ManyFoldersAreMeasuredTogether) {
  constexpr std::uint64_t kFolders = 40;
  for (std::uint64_t i = 0; i < kFolders; ++i) {
    testing::write_file(trash_ / ("folder " + std::to_string(i)) / "f", "x");
  }
  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->requested_bytes, kFolders * 8192);
  EXPECT_EQ(result->files_moved, kFolders);
  EXPECT_TRUE(fs::is_empty(trash_));
  EXPECT_EQ(read_whole_file(tools_ / "du.log").value(), "run\n");
}

// A file with a name outside the Trash stays when the Trash is emptied, and one whose every
// name is inside goes once: the Trash's figure and what emptying asks for are what leaves the
// disk, whichever entries hold the names.
TEST_F(EmptyTrashTest, FilesNamedOutsideTheTrashAreNotPromisedAndThoseNamedOnlyInsideCountOnce) {
  testing::ScopedProgram du{SystemProgram::du, system_du_};
  const fs::path report = home_ / "Documents" / "report.pdf";
  testing::write_file(report, std::string(500000, 'r'));
  testing::write_file(trash_ / "com.example.cache" / "own.bin", std::string(100000, 'o'));
  // report.pdf keeps its name in Documents, so its blocks stay on disk and must not be counted.
  fs::create_hard_link(report, trash_ / "com.example.cache" / "report.pdf");
  testing::write_file(trash_ / "com.example.cache" / ".pair", std::string(60000, 'p'));
  fs::create_directories(trash_ / "old project");
  // .pair has two names, both inside the Trash but in different entries, so it leaves the disk
  // once and counts once.
  fs::create_hard_link(trash_ / "com.example.cache" / ".pair", trash_ / "old project" / "pair");
  testing::write_file(trash_ / "loose one", std::string(30000, 'l'));
  // The two loose names are one file, so only loose one's size enters the sum.
  fs::create_hard_link(trash_ / "loose one", trash_ / "loose two");
  // The sum of both folders' own allocation, own.bin, the shared pair once and the loose file
  // once; report.pdf is left out.
  const std::uint64_t leaves_the_disk =
      testing::allocated_bytes(trash_ / "com.example.cache") +
      testing::allocated_bytes(trash_ / "old project") +
      testing::allocated_bytes(trash_ / "com.example.cache" / "own.bin") +
      testing::allocated_bytes(trash_ / "old project" / "pair") +
      testing::allocated_bytes(trash_ / "loose one");

  // The scan's Trash row must show the same figure that emptying will request and free.
  const std::vector<CatalogItem> row = scan_trash(category_row("trash"));
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].bytes, leaves_the_disk);

  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(result->skipped.empty());
  EXPECT_EQ(result->requested_bytes, leaves_the_disk);
  EXPECT_EQ(result->freed_bytes, leaves_the_disk);
  EXPECT_TRUE(fs::is_empty(trash_));
  struct stat st;
  ASSERT_EQ(::stat(report.c_str(), &st), 0);
  // One link left means the Trash's name went while the Documents file survived.
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(EmptyTrashTest, LinksInTheTrashAreUnlinkedAndTheirTargetsSurvive) {
  testing::TempDir outside;
  testing::write_file(outside / "kept" / "photo.jpg", "jpeg");
  testing::write_file(outside / "note.txt", "note");
  fs::create_directory_symlink(outside / "kept", trash_ / "folder link");
  fs::create_symlink(outside / "note.txt", trash_ / "file link");
  fs::create_symlink(outside / "nowhere", trash_ / "dangling link");
  testing::write_file(trash_ / "album" / "a.jpg", "a");
  fs::create_directory_symlink(outside / "kept", trash_ / "album" / "inner link");

  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(result->skipped.empty());
  EXPECT_EQ(result->freed_bytes, 8192u) << "the folder by du; links measure nothing";
  EXPECT_EQ(result->files_moved, 4u);
  EXPECT_TRUE(fs::is_empty(trash_));
  EXPECT_TRUE(fs::exists(outside / "kept" / "photo.jpg"));
  EXPECT_TRUE(fs::exists(outside / "note.txt"));
}

TEST_F(EmptyTrashTest, AnEntryThatCannotBeRemovedIsSkippedWithTheSystemText) {
  testing::write_file(trash_ / "stuck" / "locked.bin", "l");
  testing::write_file(trash_ / "loose.txt", "x");
  const std::uint64_t loose = testing::allocated_bytes(trash_ / "loose.txt");
  // Makes locked.bin immutable for the test's scope, so removing it fails with the system's error.
  const testing::ScopedImmutable immutable(trash_ / "stuck" / "locked.bin");
  if (!immutable.active()) GTEST_SKIP() << "the file system has no immutable flag here";

  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->requested_bytes, 8192u + loose);
  EXPECT_EQ(result->freed_bytes, loose);
  EXPECT_EQ(result->files_moved, 1u);
  ASSERT_EQ(result->skipped.size(), 1u);
  // An entry from which nothing went is skipped, not partly cleaned. The reason gives the count of
  // failed removals, the first failing path under the canonical Trash path, and the system's error
  // text.
  EXPECT_EQ(result->skipped[0].path, trash_ / "stuck");
  EXPECT_EQ(result->skipped[0].reason, "1 entry could not be removed, the first: " +
                                           (fs::canonical(trash_) / "stuck/locked.bin").string() +
                                           " (Operation not permitted)");
  EXPECT_TRUE(fs::exists(trash_ / "stuck" / "locked.bin"));
  EXPECT_EQ(load_history().at(0).skipped, result->skipped);
}

// The entry of the Trash at `path` as a partly cleaned item, as the result and the history tell
// it.
PartlyCleaned partly_at(const fs::path& path, std::uint64_t freed, std::uint64_t files,
                        std::string reason) {
  return PartlyCleaned{path.string(), path, freed, files, std::move(reason)};
}

// An entry that held one file the system would not remove beside one it would: what went of it
// is freed and its file counted, and the entry is told partly cleaned, in the reply and in the
// history, never as skipped.
TEST_F(EmptyTrashTest, AnEntryEmptiedInPartIsPartlyCleanedWithWhatWent) {
  testing::write_file(trash_ / "stuck" / "gone.bin", std::string(100'000, 'g'));
  testing::write_file(trash_ / "stuck" / "keep" / "locked.bin", "l");
  testing::write_file(trash_ / "loose.txt", "x");
  const std::uint64_t gone = testing::allocated_bytes(trash_ / "stuck" / "gone.bin");
  const std::uint64_t loose = testing::allocated_bytes(trash_ / "loose.txt");
  const testing::ScopedImmutable immutable(trash_ / "stuck" / "keep" / "locked.bin");
  if (!immutable.active()) GTEST_SKIP() << "the file system has no immutable flag here";

  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(result->skipped.empty());
  ASSERT_EQ(result->partly_cleaned.size(), 1u);
  const PartlyCleaned& part = result->partly_cleaned[0];
  // The reason is taken from the result itself because only its system text is checked, on the
  // next line.
  EXPECT_EQ(part, partly_at(trash_ / "stuck", gone, 1, part.reason));
  EXPECT_NE(part.reason.find("Operation not permitted"), std::string::npos) << part.reason;
  EXPECT_EQ(result->freed_bytes, gone + loose);
  // Two files: gone.bin from stuck and loose.txt, while locked.bin and its keep folder stay.
  EXPECT_EQ(result->files_moved, 2u);
  EXPECT_FALSE(fs::exists(trash_ / "stuck" / "gone.bin"));
  EXPECT_FALSE(fs::exists(trash_ / "loose.txt"));
  EXPECT_TRUE(fs::exists(trash_ / "stuck" / "keep" / "locked.bin"));

  const auto history = load_history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].freed_bytes, gone + loose);
  EXPECT_TRUE(history[0].skipped.empty());
  // The journal keeps the same partly cleaned entry and the full freed sum, and the stats count
  // one clean.
  EXPECT_EQ(history[0].partly_cleaned, result->partly_cleaned);
  const StatsFile stats = load_stats();
  EXPECT_EQ(stats.lifetime_cleans, 1u);
  EXPECT_EQ(stats.lifetime_freed_bytes, gone + loose);
}

// Emptied by an ordinary user, an entry holding a folder of another owner loses what is the
// user's and keeps that folder; the entry is partly cleaned with the system's reason. As root
// the folder would simply go, so the Trash is emptied as another user.
TEST_F(EmptyTrashTest, AFolderOfAnotherOwnerInAnEntryStaysAndTheRestGoes) {
  constexpr uid_t kUser = 65534;
  constexpr uid_t kOtherOwner = 65533;
  // Only root can give files to other owners.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another owner needs root";
  testing::write_file(trash_ / "old" / "own.bin", std::string(50'000, 'o'));
  testing::write_file(trash_ / "old" / "theirs" / "shared.bin", std::string(20'000, 's'));
  testing::write_file(trash_ / "loose.txt", "x");
  const std::uint64_t own = testing::allocated_bytes(trash_ / "old" / "own.bin");
  const std::uint64_t went = own + testing::allocated_bytes(trash_ / "loose.txt");
  // The home, the tools folder, the Trash and the user's own entries are given to the unprivileged
  // user.
  for (const fs::path& mine : {home_.path(), tools_.path(), trash_, trash_ / "old",
                               trash_ / "old" / "own.bin", trash_ / "loose.txt"}) {
    ASSERT_EQ(::chown(mine.c_str(), kUser, kUser), 0) << mine;
  }
  for (const fs::path& theirs :
       {trash_ / "old" / "theirs", trash_ / "old" / "theirs" / "shared.bin"}) {
    ASSERT_EQ(::chown(theirs.c_str(), kOtherOwner, kOtherOwner), 0) << theirs;
  }

  // The helper takes the uid, the gid, the du to use and the Trash path, and its result is parsed
  // from standard output as JSON.
  const auto child = run_process(
      {EMPTY_TRASH_AS_USER_PATH,
       {std::to_string(kUser), std::to_string(kUser), (tools_ / "du").string(), trash_.string()}});
  ASSERT_TRUE(child.has_value());
  // Exit code 3 is taken as a failure to drop to the unprivileged user, so the test is skipped
  // rather than failed.
  if (child->status.code == 3) GTEST_SKIP() << "cannot drop to an unprivileged user here";
  ASSERT_TRUE(child->status.success()) << "exit " << child->status.code.value_or(-1);
  const auto result = nlohmann::json::parse(child->stdout_text);

  EXPECT_EQ(result["skipped"], nlohmann::json::array());
  ASSERT_EQ(result["partly_cleaned"].size(), 1u);
  const auto& part = result["partly_cleaned"][0];
  EXPECT_EQ(part["path"], (trash_ / "old").string());
  EXPECT_EQ(part["freed_bytes"], own);
  EXPECT_EQ(part["files"], 1u);
  // shared.bin sits in a folder of the other owner, and the expected reason carries the system's
  // Permission denied.
  EXPECT_NE(part["reason"].get<std::string>().find("Permission denied"), std::string::npos)
      << part["reason"];
  EXPECT_EQ(result["freed_bytes"], went);
  EXPECT_EQ(result["files_moved"], 2u);
  EXPECT_FALSE(fs::exists(trash_ / "old" / "own.bin"));
  EXPECT_FALSE(fs::exists(trash_ / "loose.txt"));
  // The other owner's file keeps all 20,000 bytes.
  EXPECT_EQ(fs::file_size(trash_ / "old" / "theirs" / "shared.bin"), 20'000u);

  // The history the helper wrote is read back from the same home.
  const auto history = load_history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].freed_bytes, went);
  EXPECT_TRUE(history[0].skipped.empty());
  ASSERT_EQ(history[0].partly_cleaned.size(), 1u);
  EXPECT_EQ(history[0].partly_cleaned[0].path, trash_ / "old");
  EXPECT_EQ(history[0].partly_cleaned[0].freed_bytes, own);
  EXPECT_EQ(history[0].partly_cleaned[0].files, 1u);
}

// An entry of the Trash that holds another file system (a folder moved there with a share
// mounted in it): the rest of it goes and counts, the mount is left, and the entry is told
// partly cleaned with the path that holds it.
TEST_F(EmptyTrashTest, AMountInAnEntryIsLeftAndNamed) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  testing::TempDir outside;
  testing::write_file(outside / "share" / "photo.jpg", std::string(50000, 'p'));
  testing::write_file(trash_ / "old" / "own.bin", std::string(10000, 'o'));
  fs::create_directories(trash_ / "old" / "mnt");
  testing::write_file(trash_ / "loose.txt", "x");
  const std::uint64_t own = testing::allocated_bytes(trash_ / "old" / "own.bin");
  const std::uint64_t freed = own + testing::allocated_bytes(trash_ / "loose.txt");
  // Binds share onto old/mnt; an empty error string means the mount is in place.
  const testing::BindMount mount(outside / "share", trash_ / "old" / "mnt");
  ASSERT_EQ(mount.error(), "");

  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->freed_bytes, freed);
  EXPECT_EQ(result->files_moved, 2u);
  EXPECT_TRUE(result->skipped.empty());
  // old is partly cleaned by own.bin alone, and the reason names the mount's canonical path.
  EXPECT_EQ(result->partly_cleaned,
            (std::vector<PartlyCleaned>{partly_at(
                trash_ / "old", own, 1,
                "another file system is mounted at " +
                    fs::canonical(trash_ / "old" / "mnt").string() + "; it was left as it is")}));
  // Nothing under the mount is removed.
  EXPECT_EQ(fs::file_size(outside / "share" / "photo.jpg"), 50000u);
  EXPECT_FALSE(fs::exists(trash_ / "old" / "own.bin"));
  EXPECT_EQ(load_history().at(0).freed_bytes, freed);
  EXPECT_EQ(load_history().at(0).partly_cleaned, result->partly_cleaned);
}

// A Trash folder that is a mount (here the user's Documents bound onto it) is another place than
// the Trash: it is not emptied, and the reply says so.
TEST_F(EmptyTrashTest, AMountedTrashFolderIsNotEmptied) {
  BW_SKIP_WITHOUT_PRIVATE_MOUNTS();
  testing::write_file(home_ / "Documents" / "thesis.txt", std::string(8000, 't'));
  // With Documents bound onto .Trash, the Trash folder itself is a mount point.
  const testing::BindMount mount(home_ / "Documents", trash_);
  ASSERT_EQ(mount.error(), "");

  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->freed_bytes, 0u);
  EXPECT_EQ(result->files_moved, 0u);
  ASSERT_EQ(result->skipped.size(), 1u);
  // The whole Trash becomes one skipped entry, and thesis.txt keeps its 8000 bytes.
  EXPECT_EQ(result->skipped[0].reason,
            "the Trash folder " + trash_.string() + " is a mount point; it was left as it is");
  EXPECT_EQ(fs::file_size(home_ / "Documents" / "thesis.txt"), 8000u);
}

TEST_F(EmptyTrashTest, AnEmptyTrashIsStillJournalled) {
  // The folder exists and is listable, so Finder is not asked, yet a history entry with zero bytes
  // and no breakdown is written.
  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->requested_bytes, 0u);
  EXPECT_EQ(result->freed_bytes, 0u);
  EXPECT_EQ(result->files_moved, 0u);
  const auto history = load_history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].item_ids, std::vector<std::string>{"empty_trash"});
  EXPECT_EQ(history[0].freed_bytes, 0u);
  EXPECT_TRUE(history[0].category_breakdown.empty());
  EXPECT_FALSE(finder_asked_to_empty());
}

// A Trash that cannot be listed is left to Finder: missing, or not a folder.
TEST_F(EmptyTrashTest, ALockedTrashIsEmptiedThroughFinder) {
  // files_moved is before minus after. "+3" and "1" give 2, and an unreadable after counts as 0,
  // so 5 gives 5. A count that grew gives 0 instead of wrapping, and an unreadable before gives 0.
  const struct {
    const char* name;
    std::optional<std::string> before, after;
    std::uint64_t files_moved;
  } cases[] = {
      {"5 before, 0 after", "5\n", "0\n", 5},
      {"5 before, after unreadable", "5\n", std::nullopt, 5},
      {"3 before, 1 after", "+3", "1", 2},
      {"fewer before than after", "1", "4", 0},
      {"before unreadable", std::nullopt, "0", 0},
  };
  for (const auto& c : cases) {
    for (const bool trash_is_a_file : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (trash_is_a_file ? ", .Trash a file" : ", no .Trash"));
      // A fresh home for each case, where .Trash is missing or a plain file, so each case's
      // history holds only its own entry.
      testing::TempHome home;
      if (trash_is_a_file) testing::write_file(home / ".Trash", "not a folder");
      fs::remove(tools_ / "osascript.log");
      fs::remove(tools_ / "osascript.count");
      finder_counts(c.before, c.after);

      const auto result = empty_trash(jobs_, true);
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(result->files_moved, c.files_moved);
      // Finder reports no sizes, so the byte figures stay 0.
      EXPECT_EQ(result->requested_bytes, 0u);
      EXPECT_EQ(result->freed_bytes, 0u);
      EXPECT_TRUE(result->skipped.empty());
      EXPECT_TRUE(finder_asked_to_empty());
      const auto history = load_history();
      ASSERT_EQ(history.size(), 1u);
      EXPECT_EQ(history[0].item_ids, std::vector<std::string>{"empty_trash"});
      EXPECT_EQ(history[0].freed_bytes, 0u);
      // Only history is written; the Finder path leaves the statistics file uncreated.
      EXPECT_FALSE(fs::exists(stats_path())) << "the statistics are left alone";
    }
  }
}

// A link in place of the Trash is never emptied through: what it points at is not the Trash.
TEST_F(EmptyTrashTest, ALinkInPlaceOfTheTrashLeavesItsTargetWhole) {
  const fs::path documents = home_ / "Documents";
  testing::write_file(documents / "thesis.tex", "chapter one");
  testing::write_file(documents / "drafts" / "old.tex", "draft");
  fs::remove(trash_);
  // .Trash becomes a link to Documents, which empty_trash hands to Finder rather than listing.
  fs::create_directory_symlink(documents, trash_);
  finder_counts("0", "0");

  const auto result = empty_trash(jobs_, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(finder_asked_to_empty());
  // Called directly on the link, emptying still moves nothing, and the files in Documents stay.
  EXPECT_EQ(empty_trash_directly(trash_).files_moved, 0u);
  EXPECT_TRUE(fs::exists(documents / "thesis.tex"));
  EXPECT_TRUE(fs::exists(documents / "drafts" / "old.tex"));
}

TEST_F(EmptyTrashTest, FinderFailuresAreTheReplyAndNothingIsJournalled) {
  fs::remove(trash_);
  finder_counts("5", "0");
  testing::write_file(tools_ / "osascript.fail",
                      "\n  Finder got an error: Trash is busy. (-128)\n");
  const auto refused = empty_trash(jobs_, true);
  ASSERT_FALSE(refused);
  // The message gets a prefix, and the standard error text is trimmed of its surrounding blank
  // space.
  EXPECT_EQ(refused.error().message(),
            "Finder could not empty Trash: Finder got an error: Trash is busy. (-128)");

  // The platform has no osascript: the system's text for a program that cannot be started.
  testing::ScopedProgram missing(SystemProgram::osascript, tools_ / "absent" / "osascript");
  const auto unstarted = empty_trash(jobs_, true);
  ASSERT_FALSE(unstarted);
  EXPECT_EQ(unstarted.error().message(), "No such file or directory");
  // Neither failure writes history.
  EXPECT_TRUE(load_history().empty());
}

}  // namespace
}  // namespace bw
