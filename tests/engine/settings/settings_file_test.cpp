/*
 * Tests where the settings file lives and how load_settings treats what it finds there.
 * settings_path follows HOME, so each case takes a TempHome, under whose folder the path then
 * lies, or sets HOME itself. A missing, empty, damaged or unreadable file gives
 * default_settings(), and the file is left byte for byte as it was. A loadable record changes only
 * the fields it names. The last test loads a sparse 4 GiB file under a 2 GiB address-space limit,
 * so it cannot pass if the file is read whole.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "settings/settings.hpp"
#include "settings/settings_reader.hpp"
#include "testing/fixture_files.hpp"
#include "testing/starved_child.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// Reads the bytes back in binary mode and whole, so a test can compare them with what it wrote and
// show that load_settings did not rewrite the file.
std::string read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsPath, LivesInTheApplicationFolderUnderHome) {
  testing::TempHome home;
  EXPECT_EQ(settings_path(),
            home.path() / "Library/Application Support/app.brackenwolde.desktop/settings.json");
}

// With HOME unset, the path is built from an empty home, so it starts at the root folder.
TEST(SettingsPath, FallsBackToRootWithoutHome) {
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(settings_path(),
            fs::path("/Library/Application Support/app.brackenwolde.desktop/settings.json"));
}

struct FileCase {
  std::string name;
  std::optional<std::string> content;  // nullopt: no file at all
  // When false, the expected record is the defaults with expert_mode false. Every loadable case
  // sets exactly that: by key, or as the first element of an array.
  bool defaults;                       // otherwise expert_mode is false and the rest default
};

TEST(LoadSettings, FallsBackToTheDefaultsQuietlyAndNeverRewrites) {
  const FileCase cases[] = {
      {"missing", std::nullopt, true},
      {"empty", "", true},
      {"only white space", " \n\t", true},
      {"null", "null", true},
      {"wrong type", R"({"expert_mode":"false"})", true},
      {"alias plus key", R"({"expert_mode":false,"reminder_interval_days":7,
                            "reminder_interval_value":7})",
       true},
      {"fraction", R"({"expert_mode":false,"downloads_age_days":30.0})", true},
      {"negative", R"({"expert_mode":false,"downloads_age_days":-1})", true},
      {"negative reminder time", R"({"expert_mode":false,"reminder_next_at_ms":-1})", true},
      {"trailing text", R"({"expert_mode":false} // saved)", true},
      {"not UTF-8", "{\"expert_mode\":false,\"excluded_paths\":[\"/caf\xE9\"]}", true},
      {"valid", "{\n  \"expert_mode\": false\n}", false},
      {"array", "[false]", false},
      {"unknown key", R"({"expert_mode":false,"window":{"w":800}})", false},
  };
  // The unknown "window" key in one case is dropped, so every loadable case yields this same
  // record.
  Settings changed = default_settings();
  changed.expert_mode = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    const fs::path path = settings_path();
    if (c.content) testing::write_file(path, *c.content);

    EXPECT_EQ(load_settings(), c.defaults ? default_settings() : changed);

    // A present file must keep its exact bytes, damaged or not. A missing one must not even cause
    // its folder to be created.
    if (c.content) {
      EXPECT_EQ(read_back(path), *c.content);
    } else {
      EXPECT_FALSE(fs::exists(path.parent_path()));
    }
  }
}

TEST(LoadSettings, UnreadablePathGivesTheDefaults) {
  testing::TempHome home;
  // A folder at the settings path cannot be read as a file, yet the load must still give the
  // defaults.
  fs::create_directories(settings_path());  // a folder where the file should be
  EXPECT_EQ(load_settings(), default_settings());
}

// A file far larger than any settings file (one a fault on the disk left at a huge size) is
// damage like any other: the defaults, without reading it whole, even where memory is short.
TEST(LoadSettings, AHugeFileGivesTheDefaultsWithoutTakingTheMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit would leave";
#else
  testing::TempDir dir;
  const testing::ScopedEnv home("HOME", dir.path().string());
  testing::write_file(settings_path(), R"({"appearance": "light"})");
  // resize_file pads the short record with zero bytes up to 4 GiB, so the file is both damaged and
  // far too large.
  fs::resize_file(settings_path(), std::uintmax_t{4} << 30);  // sparse: no disk taken
  testing::expect_in_child(dir, [] {
    // 2 GiB is half the file, so a loader that held the whole file in memory could not get the
    // space.
    constexpr rlim_t kAddressSpace = rlim_t{2} << 30;  // less than the file
    const rlimit limit{kAddressSpace, kAddressSpace};
    // True only if the limit really took effect and the load still gave the defaults. A failed
    // setrlimit fails the case rather than letting it pass unchecked.
    return ::setrlimit(RLIMIT_AS, &limit) == 0 && load_settings() == default_settings();
  });
#endif
}

}  // namespace
}  // namespace bw
