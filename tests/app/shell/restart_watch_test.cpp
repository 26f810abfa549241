// The watch of a restart into a new version: the new version proves itself by its page's boot,
// or is ended and the previous version put back and started again, which is told why.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/updater/restart_watch.hpp"
#include "shell/updater/updater.hpp"
#include "signed_packages.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// A restart's watch runs the program it came from again with --watch-update: here, this test.
const bool kRanAsWatch = [] {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (args.size() < 2 || args[1] != kWatchUpdateSwitch) return false;
  std::vector<char*> rest;
  for (std::size_t i = 2; i < args.size(); ++i) rest.push_back(args[i].data());
  std::exit(run_restart_watch(rest));
}();

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RestartWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bundle_ / "Contents" / "MacOS");
    // Started again after a put-back, the previous version writes down what it was told.
    old_program_ = "#!/bin/sh\necho \"$BRACKENWOLDE_UPDATE_PUT_BACK\" > '" + told_.string() + "'\n";
    std::ofstream(program()) << old_program_;
    fs::permissions(program(), fs::perms::owner_all);
    settings_.bundle = bundle_;
    settings_.current_version = "0.2.4";
  }

  fs::path program() const { return bundle_ / "Contents" / "MacOS" / "brackenwolde"; }

  // Installs a version that answers --version and then does `then`, restarts into it as the
  // program does (the watch started, the program executed in place), and waits for the watch
  // to end. Gives how the restarted program ended.
  int restart_into(const std::string& then) {
    auto entries = testing::application_entries();
    entries[3].content =
        "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'Brackenwolde 0.3.0'; exit 0; fi\n" +
        then + "\n";
    const fs::path file = dir_ / "made.tar.gz";
    testing::write_package(file, entries);
    const DownloadedPackage package(file, "0.3.0");
    auto replaced = Updater(settings_).install(package);
    EXPECT_TRUE(replaced) << replaced.error();
    auto lock = UpdateLock::take(bundle_);
    EXPECT_TRUE(lock) << lock.error();
    if (!replaced || !lock) return -1;
    const fs::path staging = replaced->staging().path();

    const pid_t app = ::fork();
    if (app == 0) {
      const std::string self = program().string();
      const std::vector<std::string> command_line = {self};
      auto watch = RestartWatch::start(*replaced, *lock, "brackenwolde", command_line,
                                       std::chrono::seconds(2));
      if (!watch) _exit(3);
      std::string proof = watch->proof_variable();
      std::string path = "PATH=/usr/bin:/bin";
      char* env[] = {proof.data(), path.data(), nullptr};
      char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
      ::execve(self.c_str(), argv, env);
      _exit(4);
    }
    int status = 0;
    ::waitpid(app, &status, 0);
    // The watch removes the staging folder last, whatever the outcome.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(staging) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(fs::exists(staging)) << "the watch did not end";
    return status;
  }

  // What the previous version was told when it was started again; empty when it was not.
  std::string told() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(told_).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(told_);
  }

  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundle_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testing::TempDir dir_;
  fs::path bundle_ = dir_ / "Applications" / "Brackenwolde.app";
  fs::path told_ = dir_ / "told";
  std::string old_program_;
  UpdaterSettings settings_;
};

TEST_F(RestartWatchTest, AVersionWhosePageBootsIsKeptAndNothingIsLeftBesideIt) {
  restart_into("printf B > /proc/self/fd/$BRACKENWOLDE_UPDATE_PROOF_FD\nsleep 1");
  EXPECT_THAT(read_file(program()), ::testing::HasSubstr("Brackenwolde 0.3.0"));
  EXPECT_THAT(folder(), ::testing::ElementsAre("Brackenwolde.app"));
  EXPECT_FALSE(fs::exists(told_)) << "the previous version was started";
}

// Signed and answering --version, but it cannot start: it exits, crashes or never shows a page.
TEST_F(RestartWatchTest, AVersionThatFailsToStartIsEndedAndThePreviousOnePutBackAndStarted) {
  struct Case {
    const char* what;
    const char* then;
    const char* why;
  } cases[] = {
      {"exits", "exit 1", "it ended before its window showed"},
      {"crashes", "kill -SEGV $$", "it ended before its window showed"},
      {"hangs", "exec sleep 60", "its window did not show within 2 s"},
  };
  for (const auto& c : cases) {
    fs::remove(told_);
    const int status = restart_into(c.then);
    EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status)) << c.what;
    EXPECT_EQ(told(), std::string("the update to 0.3.0 could not start (") + c.why +
                          "); the previous version was put back\n")
        << c.what;
    EXPECT_EQ(read_file(program()), old_program_) << c.what;
    EXPECT_THAT(folder(), ::testing::ElementsAre("Brackenwolde.app")) << c.what;
  }
}

// A restart that did not happen after all (the program could not be executed) ends the watch,
// which touches nothing: the program that runs on puts the previous version back itself.
TEST_F(RestartWatchTest, AnAbandonedWatchTouchesNothing) {
  auto entries = testing::application_entries();
  const fs::path file = dir_ / "made.tar.gz";
  testing::write_package(file, entries);
  auto replaced = Updater(settings_).install(DownloadedPackage(file, "0.3.0"));
  ASSERT_TRUE(replaced) << replaced.error();
  auto lock = UpdateLock::take(bundle_);
  ASSERT_TRUE(lock);
  const std::vector<std::string> command_line = {program().string()};
  auto watch =
      RestartWatch::start(*replaced, *lock, "brackenwolde", command_line, std::chrono::seconds(2));
  ASSERT_TRUE(watch) << watch.error();
  watch->abandon();
  std::this_thread::sleep_for(std::chrono::seconds(3));  // past the watch's limit
  EXPECT_THAT(read_file(program()), ::testing::HasSubstr("Brackenwolde 0.3.0"));
  EXPECT_FALSE(fs::exists(told_));
  ASSERT_TRUE(replaced->put_back());
  EXPECT_EQ(read_file(program()), old_program_);
}

}  // namespace
}  // namespace bw
