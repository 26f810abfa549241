// The whole engine on one fixture home: every category of the registry run as a scan job runs
// it, each finding what the fixture gives it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "category_scan/category_scan.hpp"
#include "crypto/sha256.hpp"
#include "policy/protected_paths.hpp"
#include "registry/category_registry.hpp"
#include "registry/category_table.hpp"
#include "settings/global_settings.hpp"
#include "sizing/path_size.hpp"
#include "sizing/size_cache.hpp"
#include "support/system_programs.hpp"
#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/temp_home.hpp"

namespace bw {

// Failures show the item as the page would get it.
void PrintTo(const CatalogItem& item, std::ostream* os) { *os << catalog_item_json(item).dump(); }

namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScopedProgram;
using testing::set_mtime;
using testing::TempDir;
using testing::write_file;
using testing::write_script;
using testing::write_sparse_file;

constexpr std::int64_t kDay = 86'400;
constexpr std::uint64_t kMiB = 1024 * 1024;

// The process-wide protected-path policy reads HOME once, on its first use, and keeps it. This
// environment runs before any test and before anything in this executable asks the policy: it
// points HOME at a fresh folder and only then builds the policy, so the fixture home is the
// user's home to the whole engine, protected places (Documents and the others) included. The
// tests rebuild the fixture inside this one folder; they never move HOME.
class FixtureHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    home_variable_ = std::make_unique<ScopedEnv>("HOME", dir_->path().string());
    (void)protected_paths();
  }
  void TearDown() override {
    home_variable_.reset();
    dir_.reset();
  }
  const fs::path& home() const { return dir_->path(); }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedEnv> home_variable_;
};

FixtureHomeEnvironment* const kHomeEnvironment = [] {
  auto* environment = new FixtureHomeEnvironment;
  ::testing::AddGlobalTestEnvironment(environment);  // gtest owns it from here
  return environment;
}();

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Allocated bytes of one entry as the file system reports them: blocks x 512, or the length
// when the entry has no blocks (sparse files here).
std::uint64_t entry_bytes(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "cannot stat " << path;
  const auto blocks = static_cast<std::uint64_t>(st.st_blocks);
  return blocks > 0 ? blocks * 512 : static_cast<std::uint64_t>(st.st_size);
}

struct TreeSize {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// The regular files of a fixture tree (which holds no hidden names or links) counted directly.
TreeSize tree_size(const fs::path& root) {
  TreeSize size;
  if (fs::is_regular_file(fs::symlink_status(root))) return {entry_bytes(root), 1};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    size.bytes += entry_bytes(entry.path());
    ++size.files;
  }
  return size;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Stands in for the property-list tool: the value after the CFBundleIdentifier key of an XML
// Info.plist. Shell built-ins only, as PATH holds nothing but the fake tools.
constexpr std::string_view kFakePlutil = R"(
[ "$1|$2|$3|$4|$5" = "-extract|CFBundleIdentifier|raw|-o|-" ] || exit 64
next=
while IFS= read -r line; do
  if [ -n "$next" ]; then
    value=${line#*<string>}
    printf '%s\n' "${value%%</string>*}"
    exit 0
  fi
  case "$line" in *'<key>CFBundleIdentifier</key>'*) next=1 ;; esac
done < "$6"
echo "Could not extract value" >&2
exit 1)";

// Finder's Trash count, only for the exact question.
constexpr std::string_view kFakeOsascript = R"(
[ "$#|$1|$2" = '2|-e|tell application "Finder" to get count of items in trash' ] || exit 64
echo 3)";

// The container engine's disk report: one JSON object per line, volumes included.
constexpr std::string_view kFakeDocker = R"sh(
[ "$*" = 'system df --format {{json .}}' ] || exit 64
echo '{"Active":"2","Reclaimable":"1.2GB (45%)","Size":"2.7GB","Type":"Images"}'
echo '{"Active":"1","Reclaimable":"512B (100%)","Size":"512B","Type":"Containers"}'
echo '{"Active":"0","Reclaimable":"10GB (100%)","Size":"10GB","Type":"Local Volumes"}'
echo '{"Active":"0","Reclaimable":"2.5GB","Size":"2.5GB","Type":"Build Cache"}')sh";

std::string info_plist(std::string_view name, std::string_view bundle_id) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleName</key>
	<string>)") +
         std::string(name) + R"(</string>
	<key>CFBundleIdentifier</key>
	<string>)" +
         std::string(bundle_id) + R"(</string>
</dict>
</plist>
)";
}

// One fixture home that gives every category something to find, fake tools alone on PATH, the
// cache variables unset or pointed into the home, and fixture du, plutil and osascript.
class EngineScan : public ::testing::Test {
 protected:
  EngineScan()
      : home_(kHomeEnvironment->home()),
        path_("PATH", tools_.path().string()),
        yarn_("YARN_CACHE_FOLDER", std::nullopt),
        deno_("DENO_DIR", (home_ / "deno-dir").string()),
        cargo_("CARGO_HOME", std::nullopt),
        composer_("COMPOSER_CACHE_DIR", std::nullopt),
        nuget_("NUGET_PACKAGES", (home_ / "missing-nuget").string()),
        pnpm_("PNPM_STORE_PATH", std::nullopt),
        uv_("UV_CACHE_DIR", std::nullopt),
        brew_("HOMEBREW_CACHE", std::nullopt),
        android_home_("ANDROID_HOME", (home_ / "missing-android-home").string()),
        android_sdk_root_("ANDROID_SDK_ROOT", (home_ / "android-sdk-root").string()) {}

  void SetUp() override {
    ASSERT_EQ(protected_paths().home, home_) << "the policy was built before HOME was set";
    // The machine-wide applications folder is always looked at; this machine has none.
    ASSERT_FALSE(fs::exists("/Applications")) << "its applications would be listed as well";
    for (const auto& entry : fs::directory_iterator(home_)) fs::remove_all(entry.path());

    Settings settings = default_settings();
    settings.expert_mode = true;
    settings.downloads_age_days = 30;
    settings.keep_android_avds = 1;
    settings.large_file_min_bytes = 100 * kMiB;
    settings.large_file_age_days = 90;
    replace_settings(settings);

    base_ = now_seconds() - 5 * kDay;
    build_home();
    write_tools();
    stamp_everything(base_);
    stamp_special_times();
  }

  void TearDown() override { replace_settings(default_settings()); }

  // --- the fixture -------------------------------------------------------------------------

  void data(const fs::path& rel, std::size_t length = 3000) {
    write_file(home_ / rel, std::string(length, 'x'));
  }
  void sparse(const fs::path& rel, std::uint64_t length) { write_sparse_file(home_ / rel, length); }
  void folder(const fs::path& rel) { fs::create_directories(home_ / rel); }
  // A folder that du sizes at `kilobytes`; it holds one small file of its own.
  void du_folder(const fs::path& rel, std::uint64_t kilobytes) {
    data(rel / "entry", 100);
    du_table_[home_ / rel] = kilobytes;
  }

  void build_home() {
    // ~/Library/Caches: children of their own, and folders that other categories own.
    sparse("Library/Caches/com.example.sketchbook/blob.bin", 150 * kMiB);
    data("Library/Caches/com.example.sketchbook/index/db.sqlite", 3000);
    du_table_[home_ / "Library/Caches/com.example.sketchbook"] = 1000;
    data("Library/Caches/com.apple.Notes/cache.db", 2000);
    du_table_[home_ / "Library/Caches/com.apple.Notes"] = 50;
    data("Library/Caches/CocoaPods/Specs/spec.json", 1500);
    data("Library/Caches/CocoaPods/Pods/pod.tar", 6000);
    du_folder("Library/Caches/Homebrew", 4096);
    data("Library/Caches/pip/http/wheel", 1000);  // pip answers another folder
    data("Library/Caches/uv/archive", 1000);
    data("Library/Caches/Yarn/package", 1000);  // yarn answers another folder
    data("Library/Caches/deno/dep", 1000);      // DENO_DIR names another folder
    du_folder("Library/Caches/composer", 40);
    du_folder("Library/Caches/go-build", 700);
    du_folder("Library/Caches/org.swift.swiftpm", 16);
    folder("Library/Caches/empty-cache");
    data("Library/Caches/loose.db", 4000);

    // ~/Library/Logs: a folder, a file and an empty folder.
    data("Library/Logs/DiagnosticReports/crash.ips", 2500);
    data("Library/Logs/install.log", 1200);
    folder("Library/Logs/com.example.sketchbook");
    du_table_[home_ / "Library/Logs/com.example.sketchbook"] = 0;

    // Package caches. Where a tool or a variable decides, a default folder exists too, so a
    // step that was skipped shows.
    du_folder(".npm/_cacache", 2048);
    data("Library/pnpm/store/v10/entry", 100);
    du_folder("Library/pnpm/store/v3", 512);
    du_folder(".cache/pip", 640);
    data(".cache/uv/entry", 100);
    du_folder(".yarn/berry/cache", 256);
    du_folder(".bun/install/cache", 128);
    du_folder("deno-dir", 64);
    du_folder(".cargo/registry/cache", 1024);
    du_folder(".cargo/git/db", 32);
    data(".cache/go-build/entry", 100);
    du_folder("go/pkg/mod", 900);
    du_folder(".m2/repository", 1500);
    du_folder(".ivy2/cache", 20);
    du_folder(".sbt/1.0/zinc", 10);
    du_folder(".nuget/packages", 80);
    du_folder(".swiftpm/cache", 24);

    // The Trash: files are measured directly, a folder by du, and the empty folder, which du
    // does not know, by a walk that finds nothing in it.
    data(".Trash/Report.pdf", 5000);
    du_folder(".Trash/Old Project", 2000);
    folder(".Trash/empty");
    data(".Trash/.DS_Store", 600);

    // Developer tools.
    data(".gradle/caches/modules/lib.jar", 7000);
    data(".gradle/daemon/8.5/daemon.log", 900);
    data("Library/Developer/Xcode/DerivedData/App-abc/Build/app.o", 9000);
    data("Library/Developer/Xcode/DerivedData/Empty-xyz/info.plist", 0);
    data("Library/Developer/CoreSimulator/Devices/DEVICE-1/device.plist", 500);

    // Android: three emulators (the newest is kept), the images they name, two they do not.
    // ANDROID_HOME names a missing folder, so the SDK is the default one, not
    // ANDROID_SDK_ROOT's.
    const fs::path avd = ".android/avd";
    for (const auto& [name, image] : {std::pair{"Pixel_7", "android-34/google_apis/arm64-v8a/"},
                                      std::pair{"Pixel_5", "android-33/google_apis/x86_64"},
                                      std::pair{"Old_Tablet", "android-30/default/x86"}}) {
      const std::string device = std::string(name) + ".avd";
      write_file(home_ / avd / (std::string(name) + ".ini"),
                 "avd.ini.encoding=UTF-8\npath=" + (home_ / avd / device).string() +
                     "\npath.rel=avd/" + device + "\ntarget=android-34\n");
      write_file(home_ / avd / device / "config.ini",
                 "hw.lcd.density=420\r\nimage.sysdir.1=system-images/" + std::string(image) +
                     "\r\ntag.id=google_apis\r\n");
    }
    du_table_[home_ / avd / "Pixel_7.avd"] = 3'000'000;
    du_table_[home_ / avd / "Pixel_5.avd"] = 1'500'000;
    du_table_[home_ / avd / "Old_Tablet.avd"] = 800'000;
    data(avd / "notes.avd", 100);  // a file, not a device

    const fs::path images = "Library/Android/sdk/system-images";
    data(images / "android-34/google_apis/arm64-v8a/system.img", 1000);
    data(images / "android-33/google_apis/x86_64/system.img", 1000);
    du_folder(images / "android-35/google_apis_playstore/arm64-v8a", 2 * 1024 * 1024);
    folder(images / "android-29/default/x86");
    du_table_[home_ / images / "android-29/default/x86"] = 0;
    data("android-sdk-root/system-images/android-28/default/x86/system.img", 1000);

    // Downloads: old installers, a young one, and entries that are not considered.
    data("Downloads/Old Tool.dmg", 4096);
    data("Downloads/LEGACY.PKG", 2048);
    data("Downloads/Bundle.pkg/Contents/payload", 5000);
    data("Downloads/Recent.pkg", 1024);
    data("Downloads/sub/nested.dmg", 1024);
    data("Downloads/notes.txt", 100);
    fs::create_symlink("Old Tool.dmg", home_ / "Downloads/link.dmg");

    // Large and old files, and large files in places the search leaves out.
    sparse("Documents/archive/disk-image.iso", 200 * kMiB);
    sparse("big-home-file.bin", 120 * kMiB);
    sparse("Projects/old-build.tar", 50 * kMiB);
    sparse("Projects/recent.bin", 50 * kMiB);
    sparse("Projects/app/node_modules/huge.bin", 300 * kMiB);
    sparse("Projects/.hidden/big.bin", 200 * kMiB);
    sparse("Projects/Library/big.bin", 150 * kMiB);

    // Applications and their support files.
    write_file(home_ / "Applications/Sketchbook.app/Contents/Info.plist",
               info_plist("Sketchbook", "com.example.sketchbook"));
    sparse("Applications/Sketchbook.app/Contents/MacOS/blob", 150 * kMiB);
    data("Library/Preferences/com.example.sketchbook.plist", 700);
    du_folder("Library/Saved Application State/com.example.sketchbook.savedState", 8);
    du_folder("Library/Application Support/Sketchbook", 300);
    write_file(home_ / "Applications/Notes.app/Contents/Info.plist",
               info_plist("Notes", "com.apple.Notes"));
    // A two-letter name: its name-based folder is not one of its support locations.
    write_file(home_ / "Applications/Go.app/Contents/Info.plist",
               info_plist("Go", "org.example.go-tool"));
    data("Library/Application Support/Go/state", 100);
    folder("Applications/Broken.app");
  }

  fs::path tool(const std::string& name, std::string_view body) {
    write_script(tools_ / name, body);
    return tools_ / name;
  }
  // A tool that answers `answer` to exactly these arguments and fails on anything else.
  void answering_tool(const std::string& name,
                      std::initializer_list<std::pair<std::string_view, fs::path>> answers) {
    std::string body = "case \"$*\" in\n";
    for (const auto& [args, answer] : answers) {
      body += "  '" + std::string(args) + "') printf '%s\\n' " + quoted(answer) + " ;;\n";
    }
    body += "  *) exit 64 ;;\nesac";
    tool(name, body);
  }

  void write_tools() {
    answering_tool("pnpm", {{"store path", home_ / "Library/pnpm/store/v3"}});
    answering_tool("pip3", {{"cache dir", home_ / "missing-pip-cache"}});
    answering_tool("pip", {{"cache dir", home_ / ".cache/pip"}});
    answering_tool("uv", {{"cache dir", home_ / "Library/Caches/uv"}, {"cache size", "123456789"}});
    answering_tool("brew", {{"--cache", home_ / "Library/Caches/Homebrew"}});
    answering_tool("yarn", {{"cache dir", home_ / ".yarn/berry/cache"}});
    answering_tool("go", {{"env GOCACHE", home_ / "Library/Caches/go-build"},
                          {"env GOMODCACHE", home_ / "go/pkg/mod"}});
    tool("docker", kFakeDocker);
    tool("xcrun", "exit 0");

    // The system programs live outside PATH, where the table of absolute paths names them.
    std::string du = "[ \"$1\" = -sk ] || exit 64\ncase \"$2\" in\n";
    for (const auto& [path, kilobytes] : du_table_) {
      du += "  " + quoted(path) + ") printf '%s\\t%s\\n' " + std::to_string(kilobytes) +
            " \"$2\" ;;\n";
    }
    du += "  *) exit 1 ;;\nesac";
    write_script(system_.path() / "du", du);
    write_script(system_.path() / "plutil", kFakePlutil);
    write_script(system_.path() / "osascript", kFakeOsascript);
  }

  void stamp_everything(std::int64_t seconds) {
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
      set_mtime(entry.path(), seconds);
    }
    set_mtime(home_, seconds);
  }

  void stamp_special_times() {
    const std::int64_t now = now_seconds();
    set_mtime(home_ / ".android/avd/Pixel_5.avd", base_ - kDay);
    set_mtime(home_ / ".android/avd/Old_Tablet.avd", base_ - 2 * kDay);
    set_mtime(home_ / "Downloads/Old Tool.dmg", now - 31 * kDay);
    set_mtime(home_ / "Downloads/LEGACY.PKG", now - 40 * kDay);
    set_mtime(home_ / "Downloads/Bundle.pkg", now - 60 * kDay);
    set_mtime(home_ / "Downloads/Recent.pkg", now - 29 * kDay);
    set_mtime(home_ / "Downloads/sub/nested.dmg", now - 60 * kDay);
    set_mtime(home_ / "Downloads/notes.txt", now - 60 * kDay);
    set_mtime(home_ / "Downloads/link.dmg", now - 60 * kDay);
    set_mtime(home_ / "Projects/old-build.tar", now - 100 * kDay);
  }

  // --- expected items ----------------------------------------------------------------------

  std::int64_t mtime_of(const fs::path& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "cannot stat " << path;
    return st.st_mtim.tv_sec;
  }

  // An item for a path, with the tier, preselection and hint of its category.
  static CatalogItem path_item(std::string_view category, const fs::path& path, std::uint64_t bytes,
                               std::uint64_t files, std::optional<std::int64_t> mtime_secs) {
    const CategoryRow& row = category_row(category);
    CatalogItem item;
    item.id = sha256_hex(path.native());
    item.category_id = category;
    item.tier = row.tier;
    item.path = path;
    item.logical_kind = LogicalKind::fs_tree;
    item.bytes = bytes;
    item.file_count = files;
    if (mtime_secs) item.mtime_ms = static_cast<std::uint64_t>(*mtime_secs) * 1000;
    item.rebuild_hint = std::string(row.rebuild_hint);
    item.selected_by_default = row.selected_by_default;
    item.display_name = path.filename().string();
    return item;
  }
  // Sized by du: its figure in kilobytes, one file, the folder's own time.
  CatalogItem du_item(std::string_view category, const fs::path& rel) const {
    return path_item(category, home_ / rel, du_table_.at(home_ / rel) * 1024, 1, base_);
  }
  // Sized by a walk: the files in it, the newest time (all of them carry the base time).
  CatalogItem walk_item(std::string_view category, const fs::path& rel) const {
    const TreeSize size = tree_size(home_ / rel);
    return path_item(category, home_ / rel, size.bytes, size.files, base_);
  }
  CatalogItem file_item(std::string_view category, const fs::path& rel) const {
    return path_item(category, home_ / rel, entry_bytes(home_ / rel), 1, mtime_of(home_ / rel));
  }
  static CatalogItem action(std::string_view category, std::string id, std::string name,
                            LogicalKind kind, std::uint64_t bytes, std::optional<std::string> key) {
    const CategoryRow& row = category_row(category);
    CatalogItem item;
    item.id = std::move(id);
    item.category_id = category;
    item.tier = row.tier;
    item.logical_kind = kind;
    item.bytes = bytes;
    item.rebuild_hint = std::string(row.rebuild_hint);
    item.display_name = std::move(name);
    item.action_key = std::move(key);
    return item;
  }
  CatalogItem app_item(const std::string& name, Tier tier,
                       const std::vector<fs::path>& locations) const {
    std::uint64_t bytes = 0;
    std::string key = "app_leftovers:";
    for (std::size_t i = 0; i < locations.size(); ++i) {
      const fs::path path = home_ / "Library" / locations[i];
      const auto du = du_table_.find(path);
      bytes += du != du_table_.end() ? du->second * 1024 : entry_bytes(path);
      key += (i > 0 ? "\n" : "") + path.string();
    }
    const fs::path bundle = home_ / "Applications" / (name + ".app");
    CatalogItem item = path_item("app_leftovers", bundle, bytes, locations.size(), base_);
    item.tier = tier;
    item.display_name = name + " (+ leftovers)";
    item.action_key = key;
    return item;
  }

  // What each category lists, in catalog order. `listing_order` marks lists whose order the
  // file system's listing decides; those are compared sorted by path.
  struct Expectation {
    std::string_view id;
    std::vector<CatalogItem> items;
    bool listing_order = false;
  };

  std::vector<Expectation> expectations() const {
    const fs::path sketch = "com.example.sketchbook";
    // Four entries: two files and a folder that du counts as one file each, and the empty
    // folder, which still counts as one.
    const CatalogItem trash = path_item("trash", home_ / ".Trash",
                                        entry_bytes(home_ / ".Trash/Report.pdf") +
                                            du_table_.at(home_ / ".Trash/Old Project") * 1024 +
                                            entry_bytes(home_ / ".Trash/.DS_Store"),
                                        4, std::nullopt);
    return {
        {"user_caches",
         {walk_item("user_caches", "Library/Caches/CocoaPods"),
          walk_item("user_caches", "Library/Caches/com.apple.Notes"),
          walk_item("user_caches", "Library/Caches" / sketch),
          walk_item("user_caches", "Library/Caches/loose.db")},
         true},
        {"user_logs",
         {walk_item("user_logs", "Library/Logs/DiagnosticReports"),
          walk_item("user_logs", "Library/Logs/install.log")},
         true},
        {"pkg_npm", {du_item("pkg_npm", ".npm/_cacache")}},
        {"pkg_pnpm", {du_item("pkg_pnpm", "Library/pnpm/store/v3")}},
        {"pkg_pip", {du_item("pkg_pip", ".cache/pip")}},
        {"pkg_uv", {path_item("pkg_uv", home_ / "Library/Caches/uv", 123456789, 1, base_)}},
        {"pkg_brew", {du_item("pkg_brew", "Library/Caches/Homebrew")}},
        {"trash", {trash}},
        {"pkg_yarn", {du_item("pkg_yarn", ".yarn/berry/cache")}},
        {"pkg_bun", {du_item("pkg_bun", ".bun/install/cache")}},
        {"deno_cache", {du_item("deno_cache", "deno-dir")}},
        {"cargo_cache",
         {du_item("cargo_cache", ".cargo/registry/cache"),
          du_item("cargo_cache", ".cargo/git/db")}},
        {"go_cache",
         {du_item("go_cache", "Library/Caches/go-build"), du_item("go_cache", "go/pkg/mod")}},
        {"maven_cache", {du_item("maven_cache", ".m2/repository")}},
        {"ivy_cache", {du_item("ivy_cache", ".ivy2/cache"), du_item("ivy_cache", ".sbt/1.0/zinc")}},
        {"composer_cache", {du_item("composer_cache", "Library/Caches/composer")}},
        {"nuget_cache", {du_item("nuget_cache", ".nuget/packages")}},
        {"swiftpm_cache",
         {du_item("swiftpm_cache", "Library/Caches/org.swift.swiftpm"),
          du_item("swiftpm_cache", ".swiftpm/cache")}},
        {"gradle", {walk_item("gradle", ".gradle/caches"), walk_item("gradle", ".gradle/daemon")}},
        {"pkg_cocoapods", {walk_item("pkg_cocoapods", "Library/Caches/CocoaPods")}},
        {"xcode_derived",
         {walk_item("xcode_derived", "Library/Developer/Xcode/DerivedData/App-abc")}},
        {"ios_sim_unused",
         {action("ios_sim_unused", "cli:xcrun:simctl_delete_unavailable",
                 "Delete unavailable simulators", LogicalKind::cli_action, 0,
                 "xcrun:simctl_delete_unavailable")}},
        {"docker_unused",
         {action("docker_unused", "docker:prune_containers", "Stopped containers",
                 LogicalKind::docker_image, 512, "docker:prune_containers"),
          action("docker_unused", "docker:prune_images", "Unused images", LogicalKind::docker_image,
                 1'200'000'000, "docker:prune_images"),
          action("docker_unused", "docker:prune_build_cache", "Build cache",
                 LogicalKind::docker_image, 2'500'000'000, "docker:prune_build_cache")}},
        {"android_extra_avds",
         {path_item("android_extra_avds", home_ / ".android/avd/Pixel_5.avd", 1'500'000 * 1024, 1,
                    base_ - kDay),
          path_item("android_extra_avds", home_ / ".android/avd/Old_Tablet.avd", 800'000 * 1024, 1,
                    base_ - 2 * kDay)}},
        {"android_extra_images",
         {du_item("android_extra_images",
                  "Library/Android/sdk/system-images/android-35/google_apis_playstore/"
                  "arm64-v8a")}},
        {"downloads_installers",
         {file_item("downloads_installers", "Downloads/Old Tool.dmg"),
          file_item("downloads_installers", "Downloads/LEGACY.PKG"),
          file_item("downloads_installers", "Downloads/Bundle.pkg")},
         true},
        {"large_files",
         {file_item("large_files", "Documents/archive/disk-image.iso"),
          file_item("large_files", "big-home-file.bin"),
          file_item("large_files", "Projects/old-build.tar")}},
        {"app_leftovers",
         {app_item("Sketchbook", Tier::optional,
                   {"Caches" / sketch, "Preferences/com.example.sketchbook.plist",
                    "Saved Application State/com.example.sketchbook.savedState",
                    "Application Support/Sketchbook"}),
          app_item("Notes", Tier::dangerous, {"Caches/com.apple.Notes"})}},
    };
  }

  static void expect_items(std::vector<CatalogItem> actual, std::vector<CatalogItem> expected,
                           bool listing_order) {
    if (listing_order) {
      const auto by_path = [](const CatalogItem& a, const CatalogItem& b) {
        return a.path.value_or("").native() < b.path.value_or("").native();
      };
      std::sort(actual.begin(), actual.end(), by_path);
      std::sort(expected.begin(), expected.end(), by_path);
    }
    const auto names = [](const std::vector<CatalogItem>& items) {
      std::vector<std::string> out;
      for (const CatalogItem& item : items) out.push_back(item.display_name);
      return out;
    };
    EXPECT_EQ(names(actual), names(expected));
    if (actual.size() != expected.size()) return;
    for (std::size_t i = 0; i < actual.size(); ++i) {
      EXPECT_EQ(actual[i], expected[i]) << "item " << i;
    }
  }

  fs::path home_;
  TempDir tools_;
  TempDir system_;
  ScopedEnv path_;
  ScopedEnv yarn_, deno_, cargo_, composer_, nuget_, pnpm_, uv_, brew_;
  ScopedEnv android_home_, android_sdk_root_;
  ScopedProgram du_{SystemProgram::du, system_.path() / "du"};
  ScopedProgram plutil_{SystemProgram::plutil, system_.path() / "plutil"};
  ScopedProgram osascript_{SystemProgram::osascript, system_.path() / "osascript"};
  std::map<fs::path, std::uint64_t> du_table_;
  std::int64_t base_ = 0;  // the modification time of everything not dated otherwise
};

TEST_F(EngineScan, EveryCategoryFindsItsItemsInOneScan) {
  // A scan job clears the size cache once, then runs the categories in catalog order.
  clear_size_cache();
  std::vector<CategoryScanOutcome> outcomes;
  for (CategoryPtr& category : build_category_registry()) {
    outcomes.push_back(run_category_scan(std::move(category)));
  }

  const std::vector<Expectation> expected = expectations();
  ASSERT_EQ(outcomes.size(), expected.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const CategoryScanOutcome& out = outcomes[i];
    const Expectation& want = expected[i];
    SCOPED_TRACE(want.id);
    ASSERT_EQ(out.id, want.id);
    const CategoryRow& row = category_row(want.id);
    EXPECT_EQ(out.display_name, row.display_name);
    EXPECT_EQ(out.tier, row.tier);
    EXPECT_EQ(out.measure_only, row.measure_only);
    EXPECT_EQ(out.selected_by_default, row.selected_by_default);
    EXPECT_EQ(out.rebuild_hint, std::string(row.rebuild_hint));
    EXPECT_TRUE(out.available);
    EXPECT_FALSE(out.partial);
    expect_items(out.items, want.items, want.listing_order);
  }
}

TEST_F(EngineScan, TrashWithoutItsFolderIsCountedByFinder) {
  fs::remove_all(home_ / ".Trash");
  CategoryPtr trash = find_category("trash");
  ASSERT_NE(trash, nullptr);
  const CategoryScanOutcome out = run_category_scan(std::move(trash));
  EXPECT_TRUE(out.available);
  EXPECT_FALSE(out.partial);

  CatalogItem item = path_item("trash", home_ / ".Trash", 0, 3, std::nullopt);
  item.rebuild_hint =
      "Trash has items but size needs Full Disk Access (System Settings \u2192 Privacy & "
      "Security).";
  item.display_name = "Trash (3 items)";
  item.action_key = "trash:needs_fda";
  expect_items(out.items, {item}, false);
}

}  // namespace
}  // namespace bw
