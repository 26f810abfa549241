/*
 * Tests the app_leftovers category. It reads each top-level .app bundle's identifier from
 * ~/Applications and from a system applications folder through plutil. It then adds up that
 * application's support, cache, log, preference and saved-state locations under ~/Library into one
 * item, whose action key lists the counted locations. The fixture builds a temporary home and a
 * fake plutil found only on PATH, points the absolute places of plutil and du at missing files,
 * and resets the size cache, the partial flag and the settings around each test. The cases cover
 * identifier lookup, Apple-application detection under expert mode, location order and counting,
 * the 80-item cap, protected or malformed identifiers, and the scan's time limits.
 */
#include "app_leftovers/app_leftovers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "policy/protected_paths.hpp"
#include "registry/category_registry.hpp"
#include "registry/category_table.hpp"
#include "settings/global_settings.hpp"
#include "sizing/path_size.hpp"
#include "sizing/size_cache.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"
#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;
using testing::write_file;
using testing::write_script;
using testing::write_sparse_file;

// The protected-path policy reads HOME once per process. Build it from the real home before
// any test points HOME at a fixture, so fixture homes are ordinary folders to it.
[[maybe_unused]] const bool kPolicyBuilt = (protected_paths(), true);

// The exact rebuild hint every item is expected to carry.
constexpr std::string_view kHint =
    "Moves only the listed support, cache, preference, and log files. The installed "
    "application stays in place.";

// Stands in for the property-list tool: the fixtures' Info.plist holds the bare identifier.
// Shell built-ins only, as the larger fixtures start it hundreds of times.
constexpr std::string_view kFakePlutil = R"(
[ "$1|$2|$3|$4|$5" = "-extract|CFBundleIdentifier|raw|-o|-" ] || exit 64
[ -s "$6" ] || exit 1
while IFS= read -r line; do printf '%s\n' "$line"; done < "$6")";

// The given folder comes first on the search path; when PATH is unset, /usr/bin:/bin stands in so
// the script's shell can still be found.
std::string search_path_with(const fs::path& first) {
  const char* old = std::getenv("PATH");
  return first.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin");
}

// A fixture home, a machine-wide applications folder of the test's own, the fake tool found
// on PATH (its absolute place is missing, so the by-name retry runs), and no du, so sizes come
// from walks and sparse files give exact byte counts.
class AppLeftoversTest : public ::testing::Test {
 protected:
  // PATH is set in the initializer because path_ is declared after tools_, so tools_'s path
  // already exists when this runs.
  AppLeftoversTest() : path_("PATH", search_path_with(tools_ / "bin")) {}

  // Cached sizes, the global partial flag and settings would otherwise carry over between tests;
  // the fake plutil is written anew because tools_ is a fresh folder for each test.
  void SetUp() override {
    clear_size_cache();
    scan_partial_flag = false;
    write_script(tools_ / "bin/plutil", kFakePlutil);
    replace_settings(default_settings());
  }

  // Resetting the settings again keeps expert mode set by one test from reaching the next.
  void TearDown() override { replace_settings(default_settings()); }

  static fs::path app(const fs::path& root, const std::string& name,
                      std::optional<std::string> id) {
    const fs::path bundle = root / (name + ".app");
    fs::create_directories(bundle / "Contents");
    // The fake plutil prints the file back, so the identifier plus a newline is what the scan
    // reads; no id means no Info.plist at all.
    if (id) write_file(bundle / "Contents/Info.plist", *id + "\n");
    return bundle;
  }
  fs::path user_app(const std::string& name, std::optional<std::string> id) {
    return app(home_ / "Applications", name, std::move(id));
  }
  fs::path system_app(const std::string& name, std::optional<std::string> id) {
    return app(system_ / "Applications", name, std::move(id));
  }

  // A support folder under ~/Library holding `bytes` in one sparse file.
  fs::path folder(const std::string& rel, std::uint64_t bytes) {
    // Each support folder holds one sparse file named data, so it counts as one file of exactly
    // `bytes` bytes.
    write_sparse_file(home_ / "Library" / rel / "data", bytes);
    return home_ / "Library" / rel;
  }
  fs::path file(const std::string& rel, std::uint64_t bytes) {
    write_sparse_file(home_ / "Library" / rel, bytes);
    return home_ / "Library" / rel;
  }

  AppLeftoversOptions options() const {
    AppLeftoversOptions o;
    // The system applications folder is the test's own and is not created here, so availability
    // can be tested.
    o.system_applications = system_ / "Applications";
    return o;
  }

  std::vector<CatalogItem> scan() {
    AppLeftoversCategory category(category_row("app_leftovers"), options());
    auto items = category.scan();
    // Every scan made through this helper must run to completion.
    EXPECT_FALSE(category.was_partial());
    return items;
  }

  static void set_expert_mode(bool on) {
    Settings s = default_settings();
    s.expert_mode = on;
    replace_settings(s);
  }

  // key_of gives the prefix followed by the paths joined with newlines, so {a, b} becomes
  // "app_leftovers:a\nb".
  static std::string key_of(const std::vector<fs::path>& locations) {
    std::string key = "app_leftovers:";
    for (std::size_t i = 0; i < locations.size(); ++i) {
      if (i > 0) key += '\n';
      key += path_text(locations[i]);
    }
    return key;
  }

  static std::map<std::string, CatalogItem> by_name(const std::vector<CatalogItem>& items) {
    std::map<std::string, CatalogItem> out;
    // emplace keeps the first item when two share a display name.
    for (const auto& item : items) out.emplace(item.display_name, item);
    return out;
  }

  TempHome home_;
  TempDir system_;
  TempDir tools_;
  ScopedEnv path_;
  testing::ScopedProgram plutil_{SystemProgram::plutil, tools_ / "missing/plutil"};
  testing::ScopedProgram du_{SystemProgram::du, tools_ / "missing/du"};
};

TEST_F(AppLeftoversTest, BundleIdComesFromTheToolByAbsolutePathThenByName) {
  // The identifier is printed with leading spaces and a trailing tab, and must come back trimmed.
  const fs::path editor = user_app("Editor", "  org.example.editor \t");
  EXPECT_EQ(bundle_id_of(editor), "org.example.editor");  // by name on PATH, trimmed

  write_script(tools_ / "abs/plutil", "echo com.from.absolute");
  // Once a tool exists at the absolute place, its answer is used in place of the one on PATH.
  set_system_program_path(SystemProgram::plutil, tools_ / "abs/plutil");
  EXPECT_EQ(bundle_id_of(editor), "com.from.absolute");

  // A tool that starts but fails is not retried by name.
  write_script(tools_ / "abs/plutil", "echo com.from.absolute; exit 1");
  EXPECT_EQ(bundle_id_of(editor), std::nullopt);

  // Output of only whitespace and newlines gives no identifier.
  write_script(tools_ / "abs/plutil", "printf ' \\n\\t\\n'");
  EXPECT_EQ(bundle_id_of(editor), std::nullopt);
}

TEST_F(AppLeftoversTest, BundleIdIsNothingWithoutInfoPlistOrTool) {
  EXPECT_EQ(bundle_id_of(user_app("NoPlist", std::nullopt)), std::nullopt);
  // An empty Info.plist makes the fake tool exit 1, so there is no identifier.
  EXPECT_EQ(bundle_id_of(user_app("EmptyPlist", "")), std::nullopt);
  const fs::path editor = user_app("Editor", "org.example.editor");
  // With PATH holding only a missing folder, and the absolute place also missing, no tool can run.
  ScopedEnv no_tool_on_path("PATH", (tools_ / "missing").string());
  EXPECT_EQ(bundle_id_of(editor), std::nullopt);
}

TEST_F(AppLeftoversTest, SystemAppsByNameOrIdentifier) {
  struct Case {
    std::string name;
    std::optional<std::string> id;
    bool apple;
  };
  // Names count when they contain an Apple application's name. Identifiers count only when they
  // begin with com.apple. including the final dot, which is why "Clock9" with "com.apple" and
  // "Editor" with com.apple in the middle of its identifier do not.
  const std::vector<Case> cases = {
      {"Safari", std::nullopt, true},
      {"Photoshop", "com.adobe.Photoshop", true},  // holds "Photos"
      {"AirMail", "it.bloop.airmail", true},       // holds "Mail"
      {"Airmail", "it.bloop.airmail", false},      // the test is case-sensitive
      {"System Settings", std::nullopt, true},
      {"com.apple.Thing", std::nullopt, true},
      {"Notes", "com.apple.Notes", true},
      {"Clock", "com.apple.", true},
      {"Clock9", "com.apple", false},
      {"safari", "org.example", false},
      {"Editor", "org.example.com.apple.x", false},
      {"Viewer", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_apple_app(c.name, user_app(c.name, c.id)), c.apple) << c.name;
  }
}

class AppLeftoversExpertTest : public AppLeftoversTest,
                               public ::testing::WithParamInterface<bool> {};

TEST_P(AppLeftoversExpertTest, SystemAppsAreSkippedOrMarkedDangerous) {
  // The test runs twice, once with expert mode off and once with it on.
  const bool expert = GetParam();
  set_expert_mode(expert);
  user_app("Safari", "com.apple.Safari");
  user_app("Notes", "com.apple.Notes");
  user_app("Photoshop", "com.adobe.Photoshop");
  user_app("Editor", "org.example.editor");
  folder("Caches/com.apple.Safari", 4000);
  folder("Caches/com.apple.Notes", 3000);
  folder("Caches/com.adobe.Photoshop", 2000);
  folder("Caches/org.example.editor", 1000);

  const auto items = scan();
  std::vector<std::pair<std::string, Tier>> got;
  for (const auto& item : items) got.emplace_back(item.display_name, item.tier);
  // In expert mode the Apple applications appear as dangerous, in order of size 4000, 3000, 2000,
  // 1000; Photoshop counts as Apple because its name holds "Photos".
  if (expert) {
    EXPECT_EQ(got, (std::vector<std::pair<std::string, Tier>>{
                       {"Safari (+ leftovers)", Tier::dangerous},
                       {"Notes (+ leftovers)", Tier::dangerous},
                       {"Photoshop (+ leftovers)", Tier::dangerous},
                       {"Editor (+ leftovers)", Tier::optional},
                   }));
  } else {
    EXPECT_EQ(got, (std::vector<std::pair<std::string, Tier>>{
                       {"Editor (+ leftovers)", Tier::optional},
                   }));
  }
}

INSTANTIATE_TEST_SUITE_P(ExpertMode, AppLeftoversExpertTest, ::testing::Bool());

TEST_F(AppLeftoversTest, ItemListsOnlyCountedLocations) {
  const fs::path bundle = user_app("Editor", "org.example.editor");
  // The item's time comes from the bundle: 1700000000 s plus 500000000 ns gives mtime_ms
  // 1700000000500.
  testing::set_mtime(bundle, 1700000000, 500000000);
  const fs::path cache = folder("Caches/org.example.editor", 300);
  // A zero-byte preference file and an empty Logs folder add nothing, so neither appears in the
  // action key.
  file("Preferences/org.example.editor.plist", 0);
  fs::create_directories(home_ / "Library/Logs/org.example.editor");

  CatalogItem expected;
  expected.id = item_id_for(bundle);
  expected.category_id = "app_leftovers";
  expected.tier = Tier::optional;
  expected.path = bundle;
  expected.logical_kind = LogicalKind::fs_tree;
  expected.bytes = 300;
  expected.file_count = 1;
  expected.mtime_ms = 1700000000500;
  expected.rebuild_hint = std::string(kHint);
  // Items of this category are never selected by default.
  expected.selected_by_default = false;
  expected.display_name = "Editor (+ leftovers)";
  expected.action_key = "app_leftovers:" + path_text(cache);
  EXPECT_EQ(scan(), std::vector<CatalogItem>{expected});
}

TEST_F(AppLeftoversTest, LocationsInTheirFixedOrder) {
  user_app("Studio", "com.studio.app");
  // Made in another order than the one the key lists them in.
  const fs::path by_name = folder("Application Support/Studio", 600);
  const fs::path saved = folder("Saved Application State/com.studio.app.savedState", 500);
  const fs::path prefs = file("Preferences/com.studio.app.plist", 400);
  const fs::path logs = folder("Logs/com.studio.app", 300);
  const fs::path support = folder("Application Support/com.studio.app", 200);
  const fs::path cache = folder("Caches/com.studio.app", 100);

  const auto items = scan();
  ASSERT_EQ(items.size(), 1u);
  // 600+500+400+300+200+100 = 2100 bytes in six files, one per location.
  EXPECT_EQ(items[0].bytes, 2100u);
  EXPECT_EQ(items[0].file_count, 6u);
  EXPECT_EQ(items[0].action_key, key_of({cache, support, logs, prefs, saved, by_name}));
}

TEST_F(AppLeftoversTest, NameBasedFolderRule) {
  user_app("Go", "org.go");
  // "Application Support/Application Support" and a missing folder for Missing are not counted
  // either, so only Tool and com.same.app give items.
  folder("Application Support/Go", 500);  // a name of 2 bytes is not looked up
  user_app("Tool", "org.tool");
  const fs::path tool = folder("Application Support/Tool", 500);
  user_app("com.same.app", "com.same.app");  // the name folder is location 2: counted once
  const fs::path same = folder("Application Support/com.same.app", 500);
  user_app("Application Support", "org.support");
  folder("Application Support/Application Support", 500);
  user_app("Missing", "org.missing");

  const auto items = by_name(scan());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items.at("Tool (+ leftovers)").action_key, key_of({tool}));
  EXPECT_EQ(items.at("com.same.app (+ leftovers)").action_key, key_of({same}));
  // 500 bytes, not 1000: a name folder that is also the identifier folder is measured once.
  EXPECT_EQ(items.at("com.same.app (+ leftovers)").bytes, 500u);
}

TEST_F(AppLeftoversTest, ApplicationsWithNothingToMoveGiveNoItem) {
  user_app("NoPlist", std::nullopt);
  folder("Application Support/NoPlist", 500);
  user_app("EmptyId", "");
  folder("Application Support/EmptyId", 500);
  user_app("Empty", "org.empty");
  fs::create_directories(home_ / "Library/Caches/org.empty");
  file("Preferences/org.empty.plist", 0);
  fs::create_directories(home_ / "Library/Saved Application State/org.empty.savedState");
  // With no plist, an empty identifier, or only empty folders and a zero-byte file, no application
  // yields an item.
  EXPECT_TRUE(scan().empty());
}

TEST_F(AppLeftoversTest, OnlyLowerCaseBundlesAtTheFirstLevel) {
  user_app("Upper", std::nullopt);
  // A .APP suffix is not matched, because the bundle suffix must be lower case.
  fs::rename(home_ / "Applications/Upper.app", home_ / "Applications/Upper.APP");
  write_file(home_ / "Applications/Upper.APP/Contents/Info.plist", "org.upper\n");
  folder("Caches/org.upper", 100);
  // Bundles inside subfolders such as Utilities are not looked at.
  app(home_ / "Applications/Utilities", "Deep", "org.deep");
  folder("Caches/org.deep", 100);
  // A folder without the .app suffix is not a bundle, even with an Info.plist inside.
  write_file(home_ / "Applications/Plain/Contents/Info.plist", "org.plain\n");
  folder("Caches/org.plain", 100);
  user_app("Editor", "org.example.editor");
  folder("Caches/org.example.editor", 100);

  const auto items = scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].display_name, "Editor (+ leftovers)");
}

TEST_F(AppLeftoversTest, SameApplicationInBothFoldersGivesTwoItems) {
  const fs::path in_system = system_app("Editor", "org.example.editor");
  const fs::path in_home = user_app("Editor", "org.example.editor");
  const fs::path cache = folder("Caches/org.example.editor", 300);

  const auto items = scan();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].path, in_system);  // equal sizes keep discovery order
  EXPECT_EQ(items[1].path, in_home);
  // The ids differ because each comes from its own bundle path, while both action keys name the
  // same cache.
  EXPECT_NE(items[0].id, items[1].id);
  EXPECT_EQ(items[0].action_key, key_of({cache}));
  EXPECT_EQ(items[1].action_key, key_of({cache}));
}

TEST_F(AppLeftoversTest, KeepsTheEightyLargestInDiscoveryOrderOnTies) {
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    user_app("App" + n, "org.app" + n);
    // Sizes run (i*7 % 40 + 1) * 100, from 100 to 4000; since 7 and 40 share no factor, each size
    // occurs three times among the 120 apps. For example, i = 6 gives 300.
    folder("Caches/org.app" + n, static_cast<std::uint64_t>((i * 7) % 40 + 1) * 100);
  }
  // What the scan should give: the folder's listing order, sorted stably by size.
  std::vector<std::pair<std::uint64_t, fs::path>> expected;
  for (const auto& entry : fs::directory_iterator(home_ / "Applications")) {
    // The stem "App12" minus its three-letter prefix gives 12.
    const std::string n = entry.path().stem().string().substr(3);
    expected.emplace_back((std::stoi(n) * 7 % 40 + 1) * 100, entry.path());
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // Only the 80 largest are expected.
  expected.resize(80);

  const auto items = scan();
  std::vector<std::pair<std::uint64_t, fs::path>> got;
  for (const auto& item : items) got.emplace_back(item.bytes, *item.path);
  EXPECT_EQ(got, expected);
}

TEST_F(AppLeftoversTest, ProtectedAndMisleadingLocationsAreNotCounted) {
  // A du that measures any folder it is given, so only the scan's own checks hold these back.
  write_script(tools_ / "du", "printf '1\\t%s\\n' \"$2\"");
  set_system_program_path(SystemProgram::du, tools_ / "du");
  // Every place named exactly state.vscdb is protected; the other two are ordinary files.
  user_app("Editor", "state.vscdb");
  folder("Caches/state.vscdb", 100);
  folder("Application Support/state.vscdb", 100);
  folder("Logs/state.vscdb", 100);
  const fs::path prefs = file("Preferences/state.vscdb.plist", 200);
  const fs::path saved = folder("Saved Application State/state.vscdb.savedState", 300);

  // Identifiers that would name other places than a file in the Library.
  write_file(home_ / "Projects/work/report.txt", "keep me");
  // Path steps, an absolute path and a newline would each lead outside one Library location or
  // break the key's one-path-per-line form, so none of these applications gives an item.
  user_app("Climber", "../../Projects");
  user_app("Dots", "..");
  user_app("Dot", ".");
  user_app("Absolute", (home_ / "Projects").string());
  user_app("Split", "org.a\norg.b");
  folder("Caches/org.a\norg.b", 100);

  const auto items = scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].display_name, "Editor (+ leftovers)");
  EXPECT_EQ(items[0].action_key, key_of({prefs, saved}));
}

TEST_F(AppLeftoversTest, LocationsWhoseNamesAreNotTextAreNotCounted) {
  // A home whose name is not UTF-8, beside the folder its text spelling names (another
  // home): the key would send the clean to the other one.
  const fs::path odd_home = home_ / "users" / "ann\xff";
  const fs::path spelled_home = home_ / "users" / "ann\xef\xbf\xbd";
  write_sparse_file(odd_home / "Library/Caches/org.example.chat/data", 300);
  write_sparse_file(spelled_home / "Library/Caches/org.example.chat/data", 300);
  system_app("Chat", "org.example.chat");

  // With HOME pointing at the home whose name is not UTF-8, the scan must offer nothing.
  const ScopedEnv home("HOME", odd_home.string());
  EXPECT_EQ(scan(), std::vector<CatalogItem>{});
}

// A clock that stands still at the scan's start and jumps to `later` on every reading after.
struct SteppingClock {
  // The base time is taken when the clock is made, and reassigning the clock resets it.
  std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
  std::chrono::nanoseconds later{0};
  bool started = false;
  std::chrono::steady_clock::time_point operator()() {
    if (!started) {
      started = true;
      return base;
    }
    // Every reading after the first returns base plus `later`.
    return base + later;
  }
};

TEST_F(AppLeftoversTest, StopsAfterFiftyFourWholeSeconds) {
  system_app("Alpha", "org.alpha");
  user_app("Beta", "org.beta");
  folder("Caches/org.alpha", 100);
  folder("Caches/org.beta", 200);

  SteppingClock clock;
  AppLeftoversOptions o = options();
  // The lambda captures the clock by reference, so the reassignments below reach the category.
  o.now = [&clock] { return clock(); };
  AppLeftoversCategory category(category_row("app_leftovers"), o);

  // 54.5 s still counts as 54 whole seconds, so the scan finishes and is not partial.
  clock.later = 54500ms;  // 54 whole seconds: still in time, 0.5 s left for du
  EXPECT_EQ(category.scan().size(), 2u);
  EXPECT_FALSE(category.was_partial());

  // At 55 s nothing is offered and the scan is marked partial.
  clock = SteppingClock{.later = 55s};
  EXPECT_TRUE(category.scan().empty());
  EXPECT_TRUE(category.was_partial());

  // A clock with later zero never moves.
  clock = SteppingClock{};
  EXPECT_EQ(category.scan().size(), 2u);
  EXPECT_FALSE(category.was_partial());  // cleared by the next scan
  // The global flag stays false, because no du run timed out.
  EXPECT_FALSE(scan_partial_flag);
}

TEST_F(AppLeftoversTest, StopInsideAnApplicationKeepsWhatItCounted) {
  // The clock passes the mark as soon as du has measured anything.
  const fs::path late = tools_ / "late";
  // The first du run leaves a marker file and reports 7 KiB, and the marker moves the clock past
  // the limit.
  write_script(tools_ / "du", "touch '" + late.string() + "'; printf '7\\t%s\\n' \"$2\"");
  set_system_program_path(SystemProgram::du, tools_ / "du");
  const auto base = std::chrono::steady_clock::now();
  AppLeftoversOptions o = options();
  // The clock reads base until the marker exists and base + 60 s after that.
  o.now = [&] { return fs::exists(late) ? base + 60s : base; };

  system_app("Alpha", "org.alpha");
  user_app("Beta", "org.beta");
  const fs::path cache = folder("Caches/org.alpha", 100);
  folder("Application Support/org.alpha", 100);
  folder("Caches/org.beta", 100);

  AppLeftoversCategory category(category_row("app_leftovers"), o);
  const auto items = category.scan();
  EXPECT_TRUE(category.was_partial());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].display_name, "Alpha (+ leftovers)");
  // Only Alpha's cache was measured before the stop, at 7 KiB, that is 7 * 1024 = 7168 bytes;
  // Alpha's support folder and Beta were never reached.
  EXPECT_EQ(items[0].bytes, 7u * 1024);
  EXPECT_EQ(items[0].action_key, key_of({cache}));
  EXPECT_FALSE(scan_partial_flag);  // du itself finished in time
}

TEST(AppLeftoversDuLimit, WhatIsLeftOfFiftyFiveSecondsAtMostTwo) {
  // The du limit is what remains of 55 s, capped at 2 s and never below zero: 53.5 s leaves 1.5 s,
  // 54.9 s leaves 0.1 s, and 70 s leaves 0.
  const std::vector<std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>> cases = {
      {0s, 2s}, {53s, 2s}, {53500ms, 1500ms}, {54900ms, 100ms}, {55s, 0s}, {70s, 0s},
  };
  for (const auto& [elapsed, limit] : cases) {
    EXPECT_EQ(app_leftovers_du_limit(elapsed), limit) << elapsed.count();
  }
}

TEST_F(AppLeftoversTest, AvailableWhenEitherApplicationsFolderExists) {
  const CategoryPtr plain = find_category("app_leftovers");
  EXPECT_EQ(plain->id(), "app_leftovers");
  EXPECT_EQ(plain->tier(), Tier::optional);
  // The registry's instance has a 60-second budget and reports no partial scan before it has
  // scanned.
  EXPECT_EQ(plain->time_budget_secs(), 60u);
  EXPECT_FALSE(plain->was_partial());

  // This instance uses the test's own system folder, so at first neither applications folder
  // exists.
  const CategoryPtr category =
      make_app_leftovers_category(category_row("app_leftovers"), options());
  EXPECT_FALSE(category->is_available());
  fs::create_directories(system_ / "Applications");
  EXPECT_TRUE(category->is_available());
  // With the system folder removed, the home's Applications folder alone makes the category
  // available.
  fs::remove(system_ / "Applications");
  fs::create_directories(home_ / "Applications");
  EXPECT_TRUE(category->is_available());
}

}  // namespace
}  // namespace bw
