// The opener stand-in this build lays out, run for real through the program table's entry, on
// a fixture desktop: its own handler list, and a session bus that is not there.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process/child_process.hpp"
#include "support/system_programs.hpp"
#include "system/finder.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNewerPage =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles";

class OpenerStandInTest : public ::testing::Test {
 protected:
  // `schemes`: also the handler of the settings addresses. `stays_open`: the handler goes on
  // running once it has its address, as a file manager's window does.
  void install_handler(bool schemes, bool stays_open = false) {
    const std::string record = "printf '%s\\n' \"$1\" >> \"$0.log\"";
    testing::write_script(
        desktop_ / "record",
        stays_open ? "echo $$ > \"$0.pid\"\n" + record + "\nexec sleep 20" : record);
    std::string types = "inode/directory;";
    std::string defaults = "[Default Applications]\ninode/directory=recorder.desktop\n";
    if (schemes) {
      types += "x-scheme-handler/x-apple.systempreferences;";
      defaults += "x-scheme-handler/x-apple.systempreferences=recorder.desktop\n";
    }
    testing::write_file(desktop_ / "data" / "applications" / "recorder.desktop",
                        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                            (desktop_ / "record").string() + " %u\nMimeType=" + types + "\n");
    testing::write_file(desktop_ / "config" / "mimeapps.list", defaults);
  }

  // What the handler was given, once `count` calls came (the opener does not wait for it).
  std::vector<std::string> handled(std::size_t count) const {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 500 && lines.size() < count; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      lines.clear();
      std::ifstream log(desktop_ / "record.log");
      for (std::string line; std::getline(log, line);) lines.push_back(line);
    }
    return lines;
  }

  int run_opener(std::vector<std::string> args) const {
    ProcessSpec spec;
    spec.program = system_program_path(SystemProgram::open);
    spec.args = std::move(args);
    spec.stderr_mode = OutputMode::capture;
    const auto output = run_process(spec);
    if (!output) return -1;
    return output->status.code.value_or(-1);
  }

  testing::TempHome home_;
  testing::TempDir desktop_;
  testing::ScopedEnv data_home_{"XDG_DATA_HOME", (desktop_ / "data").string()};
  testing::ScopedEnv data_dirs_{"XDG_DATA_DIRS", (desktop_ / "none").string()};
  testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", (desktop_ / "config").string()};
  testing::ScopedEnv config_dirs_{"XDG_CONFIG_DIRS", (desktop_ / "none").string()};
  testing::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS",
                          "unix:path=" + (desktop_ / "no-bus").string()};
  testing::ScopedEnv display_{"DISPLAY", std::nullopt};
};

TEST_F(OpenerStandInTest, TheProgramTableFindsTheBuiltStandIn) {
  const fs::path opener = system_program_path(SystemProgram::open);
  EXPECT_TRUE(opener.is_absolute()) << opener;
  EXPECT_EQ(opener.filename(), "bw-open");
  EXPECT_EQ(::access(opener.c_str(), X_OK), 0) << opener;
}

TEST_F(OpenerStandInTest, RevealWithoutAFileManagerOpensTheFolderThatHoldsTheItem) {
  install_handler(false);
  testing::write_file(home_ / "Projects" / "report.pdf", "r");
  ASSERT_TRUE(reveal_path(home_ / "Projects" / "report.pdf"));
  // The handler is given the local folder's path for its file address.
  EXPECT_EQ(handled(1), std::vector<std::string>{(home_ / "Projects").string()});
}

// The opener's own exit is the answer: a handler that stays open holds none of its output, so
// the caller does not wait for the handler to close.
TEST_F(OpenerStandInTest, AHandlerThatStaysOpenDoesNotHoldTheCallerUp) {
  install_handler(false, /*stays_open=*/true);
  testing::write_file(home_ / "Projects" / "report.pdf", "r");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(reveal_path(home_ / "Projects" / "report.pdf"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(handled(1), std::vector<std::string>{(home_ / "Projects").string()});
  EXPECT_LT(took, std::chrono::seconds(10));
  std::ifstream pid_file(desktop_ / "record.pid");
  pid_t handler = 0;
  if (pid_file >> handler && handler > 0) ::kill(handler, SIGKILL);
}

TEST_F(OpenerStandInTest, AnAddressOpensWithItsHandlerOrTheOpenerFails) {
  install_handler(true);
  ASSERT_TRUE(open_full_disk_access_settings());
  EXPECT_EQ(handled(1), std::vector<std::string>{std::string(kNewerPage)});

  install_handler(false);
  EXPECT_EQ(run_opener({std::string(kNewerPage)}), 1);
  EXPECT_EQ(run_opener({"-R"}), 2) << "usage";
  // Every page refused: the stand-in's own words on the last one.
  const auto refused = open_full_disk_access_settings();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Could not open System Settings: bw-open: "
            "x-apple.systempreferences:com.apple.preference.security: Operation not supported");
}

}  // namespace
}  // namespace bw
