// The updater facility as the page calls it: its replies and the progress events it sends on
// the channel the page names.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/app_context.hpp"
#include "crypto/base64.hpp"
#include "loopback_http_server.hpp"
#include "shell/invoke_router.hpp"
#include "shell/process_facility.hpp"
#include "shell/updater_facility.hpp"
#include "signed_packages.hpp"
#include "testing/json_shape.hpp"
#include "testing/process_probe.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One reply, waited for: the facility answers from a thread of its own.
class WaitedReply final : public ReplySink {
 public:
  void resolve(std::string json_value) override { settle(true, std::move(json_value)); }
  void reject(std::string message) override { settle(false, std::move(message)); }

  // {resolved, text}
  std::pair<bool, std::string> wait() {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(done_cv_.wait_for(lock, std::chrono::seconds(30), [&] { return done_; }));
    return {resolved_, text_};
  }

 private:
  void settle(bool resolved, std::string text) {
    std::lock_guard lock(mutex_);
    resolved_ = resolved;
    text_ = std::move(text);
    done_ = true;
    done_cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool resolved_ = false;
  std::string text_;
};

class RecordingShell final : public ShellServices, public EventEmitter {
 public:
  GtkWindow* window() override { return nullptr; }
  EventEmitter& emitter() override { return *this; }
  void request_restart(std::function<void(std::string)> failed) override {
    restart_failed_ = std::move(failed);
  }
  // What the shell does when the program cannot be started again: the window runs on.
  void fail_restart(InvokeRouter& router, std::string_view reason) {
    ASSERT_TRUE(restart_failed_) << "no restart was asked for";
    std::exchange(restart_failed_, nullptr)(router.restart_failed(reason));
  }
  void run_on_main(std::function<void()> task) override { task(); }
  void emit(std::string_view event_name, std::string json_payload) noexcept override {
    if (on_emit) on_emit();
    std::lock_guard lock(mutex_);
    events_.emplace_back(event_name, nlohmann::json::parse(json_payload));
    texts_.push_back(std::move(json_payload));
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Run as each event is sent, before it is recorded.
  std::function<void()> on_emit;

  // The payloads as sent.
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  std::vector<std::string> texts_;
  std::function<void(std::string)> restart_failed_;
};

class UpdaterFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = dir_ / "Applications" / "Brackenwolde.app";
    fs::create_directories(bundle_ / "Contents" / "MacOS");
    std::ofstream(bundle_ / "Contents" / "MacOS" / "brackenwolde") << "old";
    settings_.endpoint = server_.base_url() + "/v1/{{target}}/{{arch}}/{{current_version}}";
    settings_.pubkey = signer_.public_key_file();
    settings_.current_version = "0.2.4";
    settings_.arch = "x86_64";
    settings_.bundle = bundle_;
    settings_.reach = HttpsReach::also_loopback_http;
    facility_ = make_updater_facility(shell_, settings_);
  }

  // The update of check 1 (and of any later check) arrives a byte every 200 ms.
  void slow_download() {
    offer("");
    server_.route("/update.tar.gz", {.status = 200,
                                     .body = std::string(4096, 'x'),
                                     .pause_between_bytes = std::chrono::milliseconds(200)});
    ASSERT_TRUE(call("check", "{}").first);
  }

  std::shared_ptr<WaitedReply> start(std::string_view operation, std::string args) {
    auto reply = std::make_shared<WaitedReply>();
    facility_->call(operation, JsonPayload{std::move(args)}, reply);
    return reply;
  }

  // Until the download has begun and written bytes beside the bundle.
  void wait_for_bytes() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shell_.events().size() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(shell_.events().size(), 2u);
  }

  // Announces 0.3.0 as `package`, signed over `signed_bytes` (the package itself when empty).
  void offer(std::string package, std::string signed_bytes = {}) {
    if (signed_bytes.empty()) signed_bytes = package;
    server_.route("/v1/linux/x86_64/0.2.4",
                  {200,
                   nlohmann::json{{"version", "0.3.0"},
                                  {"notes", "Faster scans."},
                                  {"url", server_.base_url() + "/update.tar.gz"},
                                  {"signature",
                                   base64_encode(signer_.sign(signed_bytes, "Brackenwolde 0.3.0"))}}
                       .dump(),
                   std::nullopt});
    server_.route("/update.tar.gz", {200, std::move(package), std::nullopt});
  }

  // A whole application, as a release holds it.
  std::string update_package() {
    const fs::path file = dir_ / "update.tar.gz";
    testing::write_package(file, testing::application_entries());
    return read_file(file);
  }

  std::pair<bool, std::string> call(std::string_view operation, std::string args) {
    auto reply = std::make_shared<WaitedReply>();
    facility_->call(operation, JsonPayload{std::move(args)}, reply);
    return reply->wait();
  }

  std::vector<std::string> application_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundle_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string program() const { return read_file(bundle_ / "Contents" / "MacOS" / "brackenwolde"); }

  testing::TempDir dir_;
  fs::path bundle_;
  testing::LoopbackHttpServer server_;
  testing::MinisignSigner signer_;
  RecordingShell shell_;
  UpdaterSettings settings_;
  std::unique_ptr<ShellFacility> facility_;
};

TEST_F(UpdaterFacilityTest, ChecksThenDownloadsAndInstallsWithProgressOnThePagesChannel) {
  const std::string package = update_package();
  offer(package);
  auto [found, info] = call("check", "{}");
  ASSERT_TRUE(found) << info;
  EXPECT_EQ(nlohmann::json::parse(info), (nlohmann::json{{"rid", 1},
                                                         {"version", "0.3.0"},
                                                         {"current_version", "0.2.4"},
                                                         {"notes", "Faster scans."},
                                                         {"date", nullptr}}));

  auto [installed, text] =
      call("download_and_install", R"({"rid":1,"on_event":"__updater_progress_1"})");
  ASSERT_TRUE(installed) << text;
  EXPECT_EQ(text, "null");
  EXPECT_EQ(program(), testing::program_script("new"));
  // The old application waits beside the new one until the new one has started.
  EXPECT_EQ(application_folder().size(), 2u);

  auto events = shell_.events();
  ASSERT_GE(events.size(), 3u);
  std::uint64_t received = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "__updater_progress_1");
    const auto& event = events[i].second;
    if (i == 0) {
      EXPECT_EQ(event, (nlohmann::json{{"event", "Started"},
                                       {"data", {{"content_length", package.size()}}}}));
    } else if (i + 1 == events.size()) {
      EXPECT_EQ(event, (nlohmann::json{{"event", "Finished"}}));
    } else {
      ASSERT_EQ(event["event"], "Progress");
      received += event["data"]["chunk_length"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(received, package.size());
  const auto texts = shell_.texts();
  EXPECT_TRUE(testing::matches_contract("shell/updater.check", info));
  EXPECT_TRUE(testing::matches_contract("shell/updater.download_and_install", text));
  EXPECT_TRUE(testing::matches_contract("shell/updater.progress@Started", texts.front()));
  EXPECT_TRUE(testing::matches_contract("shell/updater.progress@Progress", texts[1]));
  EXPECT_TRUE(testing::matches_contract("shell/updater.progress@Finished", texts.back()));

  // The installed update is gone from the facility.
  auto [again, gone] = call("install", R"({"rid":1})");
  EXPECT_FALSE(again);
  EXPECT_EQ(gone, "No update package is available for this rid");
}

TEST_F(UpdaterFacilityTest, DownloadThenInstallAsTwoCalls) {
  offer(update_package());
  ASSERT_TRUE(call("check", "").first);
  auto [early, not_yet] = call("install", R"({"rid":1})");
  EXPECT_FALSE(early);
  EXPECT_EQ(not_yet, "The update has not been downloaded yet");
  auto [downloaded, nothing] = call("download", R"({"rid":1})");
  ASSERT_TRUE(downloaded) << nothing;
  EXPECT_EQ(program(), "old");
  EXPECT_TRUE(shell_.events().empty());  // no channel named, no events
  auto [installed, text] = call("install", R"({"rid":1})");
  ASSERT_TRUE(installed) << text;
  EXPECT_EQ(program(), testing::program_script("new"));
  // The program ends without having started the new version (its restart failed): the old
  // one is put back and nothing else is left.
  facility_.reset();
  EXPECT_EQ(program(), "old");
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));
}

// The page restarts through the process facility; when the program cannot be started, the
// window stays, and with it the version it runs.
TEST_F(UpdaterFacilityTest, ARestartThatFailsPutsThePreviousVersionBackAndSaysSo) {
  const AppContext context = build_app_context();
  InvokeRouter router(context.permissions, "main", [](InvokeCall) {});
  router.add_facility("process", make_process_facility(shell_));
  auto restart = [&] {
    auto reply = std::make_shared<WaitedReply>();
    router.route(InvokeCall{"plugin:process|restart", JsonPayload{"{}"}, reply});
    return reply;
  };
  // No update installed: nothing to undo, the reason alone.
  auto plain = restart();
  shell_.fail_restart(router, "Permission denied");
  EXPECT_EQ(plain->wait(), std::make_pair(false, std::string("the program could not be started "
                                                             "again: Permission denied")));

  offer(update_package());
  ASSERT_TRUE(call("check", "{}").first);
  auto [installed, text] = call("download_and_install", R"({"rid":1})");
  ASSERT_TRUE(installed) << text;
  router.add_facility("updater", std::move(facility_));
  auto after_install = restart();
  shell_.fail_restart(router, "No such file or directory");
  EXPECT_EQ(after_install->wait(),
            std::make_pair(false, std::string("the program could not be started again: No such "
                                              "file or directory; the previous version was put "
                                              "back")));
  EXPECT_EQ(program(), "old");
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));

  // The same update can be installed again from the version that runs on.
  auto again = std::make_shared<WaitedReply>();
  router.route(InvokeCall{"plugin:updater|check", JsonPayload{"{}"}, again});
  ASSERT_TRUE(again->wait().first);
  auto reinstall = std::make_shared<WaitedReply>();
  router.route(
      InvokeCall{"plugin:updater|download_and_install", JsonPayload{R"({"rid":2})"}, reinstall});
  ASSERT_TRUE(reinstall->wait().first);
  EXPECT_EQ(program(), testing::program_script("new"));
}

TEST_F(UpdaterFacilityTest, RepliesToWhatItCannotDo) {
  server_.route("/v1/linux/x86_64/0.2.4", {204, "", std::nullopt});
  struct Case {
    const char* operation;
    std::string args;
    bool resolved;
    std::string text;
  } cases[] = {
      {"check", "{}", true, "null"},
      {"download_and_install", "{}", false,
       "invalid argument `rid`: expected the id of a checked update"},
      {"download_and_install", R"({"rid":"1"})", false,
       "invalid argument `rid`: expected the id of a checked update"},
      {"download_and_install", R"({"rid":7})", false,
       "No update package is available for this rid"},
      {"cancel", R"({"rid":7})", false, "No update package is available for this rid"},
      {"cancel", "{}", false, "invalid argument `rid`: expected the id of a checked update"},
      {"restart", "{}", false, "Command plugin:updater|restart not found"},
      // Arguments past any call's size, nested past every reader's depth, or given twice.
      {"check", R"({"zz":")" + std::string(1 << 20, 'a') + R"("})", false,
       "the call of plugin:updater|check is too large: 1048585 bytes, at most 1048576"},
      {"check", R"({"zz":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}", false,
       "plugin:updater|check takes an object of arguments"},
      {"cancel", R"({"rid":7,"rid":7})", false,
       "plugin:updater|cancel takes an object of arguments"},
  };
  for (const auto& c : cases) {
    auto [resolved, text] = call(c.operation, c.args);
    EXPECT_EQ(resolved, c.resolved) << c.operation << " " << c.args;
    EXPECT_EQ(text, c.text) << c.operation << " " << c.args;
  }
}

// The page's Cancel: the download in progress ends, its partial file goes, nothing installs.
TEST_F(UpdaterFacilityTest, CancelEndsTheDownloadAndInstallsNothing) {
  slow_download();
  auto downloading = start("download_and_install", R"({"rid":1,"on_event":"progress"})");
  wait_for_bytes();
  EXPECT_EQ(application_folder().size(), 2u);

  auto [cancelled, reply] = call("cancel", R"({"rid":1})");
  ASSERT_TRUE(cancelled) << reply;
  EXPECT_TRUE(testing::matches_contract("shell/updater.cancel", reply));
  auto [installed, text] = downloading->wait();
  EXPECT_FALSE(installed);
  EXPECT_EQ(text, "the download was cancelled");
  EXPECT_EQ(program(), "old");
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));
}

TEST_F(UpdaterFacilityTest, ATamperedPackageIsRefusedAndTheOldApplicationStays) {
  const std::string signed_bytes = update_package();
  std::string package = signed_bytes;
  package[40] = static_cast<char>(package[40] ^ 0x20);
  offer(package, signed_bytes);
  ASSERT_TRUE(call("check", "{}").first);
  auto [installed, text] = call("download_and_install", R"({"rid":1,"on_event":"progress"})");
  EXPECT_FALSE(installed);
  EXPECT_EQ(text, "the update was refused: the signature does not match the package");
  EXPECT_EQ(program(), "old");
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));
  auto events = shell_.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().second, (nlohmann::json{{"event", "Finished"}}));
}

// A service that writes in tiny pieces gets the page no more than about ten progress events a
// second, which still add up to the whole package.
TEST_F(UpdaterFacilityTest, ProgressFromTinyPiecesIsMergedToAHumanPace) {
  offer("");
  const std::string body(16 * 1024, 'x');
  server_.route("/update.tar.gz", {.status = 200, .body = body, .piece_bytes = 8});
  ASSERT_TRUE(call("check", "{}").first);
  const auto started = std::chrono::steady_clock::now();
  auto [downloaded, text] = call("download", R"({"rid":1,"on_event":"progress"})");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_FALSE(downloaded);  // not the signed package, but every byte of it came
  EXPECT_THAT(text, HasSubstr("the signature does not match"));
  std::uint64_t received = 0;
  std::size_t progress_events = 0;
  for (const auto& [name, event] : shell_.events()) {
    if (event["event"] != "Progress") continue;
    ++progress_events;
    received += event["data"]["chunk_length"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, body.size());
  EXPECT_LE(progress_events, static_cast<std::size_t>(seconds * 10) + 2)
      << progress_events << " events in " << seconds << " s";
}

// A second download while one runs is refused: one update at a time.
TEST_F(UpdaterFacilityTest, OnlyOneUpdateRunsAtATime) {
  slow_download();
  ASSERT_TRUE(call("check", "{}").first);  // the same update again, as a second rid
  auto first = start("download_and_install", R"({"rid":1,"on_event":"progress"})");
  wait_for_bytes();
  auto [second, text] = call("download_and_install", R"({"rid":2,"on_event":"other"})");
  EXPECT_FALSE(second);
  EXPECT_EQ(text, "an update is already being downloaded or installed");
  ASSERT_TRUE(call("cancel", R"({"rid":1})").first);
  EXPECT_EQ(first->wait().second, "the download was cancelled");
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));
}

// The program's end (Quit) stops a download and waits until its partial file is gone.
TEST_F(UpdaterFacilityTest, QuitDuringADownloadLeavesNoPartialFile) {
  slow_download();
  auto downloading = start("download_and_install", R"({"rid":1,"on_event":"progress"})");
  wait_for_bytes();
  EXPECT_EQ(application_folder().size(), 2u);
  facility_.reset();
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));
  EXPECT_EQ(downloading->wait().second, "the download was cancelled");
}

// Quit while the package unpacks ends tar's whole process group and removes the unpacked
// folder and the package.
TEST_F(UpdaterFacilityTest, QuitDuringTheUnpackEndsTarAndLeavesNothing) {
  const fs::path child_pid = dir_ / "child.pid";
  const fs::path tar = dir_ / "slow-tar";
  std::ofstream(tar) << "#!/bin/sh\nsleep 60 &\necho $! > " << child_pid.string() << "\nwait\n";
  fs::permissions(tar, fs::perms::owner_all);
  UpdaterSettings settings = settings_;
  settings.unpack_program = tar;
  facility_ = make_updater_facility(shell_, settings);
  offer(update_package());
  ASSERT_TRUE(call("check", "{}").first);
  auto installing = start("download_and_install", R"({"rid":1})");
  const auto pid = testing::pid_written_to(child_pid, std::chrono::seconds(10));
  ASSERT_TRUE(pid);
  facility_.reset();
  EXPECT_EQ(installing->wait().second, "the update was cancelled");
  // The whole group is sent SIGKILL before the install returns; tar's own child, which only
  // tar waits for, may take a moment longer to go.
  EXPECT_TRUE(testing::ends_within(*pid, std::chrono::seconds(5))) << "tar's child still runs";
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));
  EXPECT_EQ(program(), "old");
}

// What an earlier run left beside the bundle is removed once the program starts again.
TEST_F(UpdaterFacilityTest, TheNextStartRemovesWhatAnEarlierUpdateLeft) {
  facility_.reset();
  std::ofstream(bundle_.parent_path() / ".Brackenwolde.app.download-0a0b0c") << "partial";
  fs::create_directories(bundle_.parent_path() / ".Brackenwolde.app.update-0d0e0f" / "unpacked");
  facility_ = make_updater_facility(shell_, settings_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (application_folder().size() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));
}

// Two copies of the program never install into the same folder at once: the second is turned
// away before it downloads, until the first has let its update go.
TEST_F(UpdaterFacilityTest, TwoCopiesOfTheProgramNeverInstallAtOnce) {
  offer(update_package());
  ASSERT_TRUE(call("check", "{}").first);
  auto [installed, text] = call("download_and_install", R"({"rid":1})");
  ASSERT_TRUE(installed) << text;

  RecordingShell other_shell;
  auto other = make_updater_facility(other_shell, settings_);
  auto other_call = [&](std::string_view operation, std::string args) {
    auto reply = std::make_shared<WaitedReply>();
    other->call(operation, JsonPayload{std::move(args)}, reply);
    return reply->wait();
  };
  ASSERT_TRUE(other_call("check", "{}").first);
  EXPECT_EQ(other_call("download_and_install", R"({"rid":1})"),
            std::make_pair(false, std::string(kAnotherCopyUpdating)));
  EXPECT_EQ(std::ranges::count(server_.requested_paths(), "/update.tar.gz"), 1);

  // The first copy's restart fails: its update goes, and the other copy may install.
  EXPECT_EQ(facility_->restart_failed(), "the previous version was put back");
  auto [again, again_text] = other_call("download_and_install", R"({"rid":1})");
  EXPECT_TRUE(again) << again_text;
  EXPECT_EQ(program(), testing::program_script("new"));
}

// Neither an install nor a restart cuts a clean or a scan: each is refused, saying why, and
// the installed version stays as it is.
TEST_F(UpdaterFacilityTest, NoUpdateInstallsOrRestartsWhileACleanOrAScanRuns) {
  auto job = std::make_shared<std::atomic<int>>(1);  // 0 none, 1 a clean, 2 a scan
  UpdaterHooks hooks;
  hooks.running_job = [job]() -> std::optional<std::string> {
    if (*job == 0) return std::nullopt;
    return *job == 1 ? "a clean" : "a scan";
  };
  facility_ = make_updater_facility(shell_, settings_, std::move(hooks));
  offer(update_package());
  ASSERT_TRUE(call("check", "{}").first);
  EXPECT_EQ(call("download_and_install", R"({"rid":1})"),
            std::make_pair(false, std::string("the update cannot be installed while a clean is "
                                              "running; try again when it has finished")));
  EXPECT_EQ(facility_->restart_refused(),
            "Brackenwolde cannot restart while a clean is running; try again when it has finished");
  EXPECT_EQ(std::ranges::count(server_.requested_paths(), "/update.tar.gz"), 0);

  // A scan that starts while the package downloads keeps it from being swapped in.
  *job = 0;
  shell_.on_emit = [job] { *job = 2; };
  ASSERT_TRUE(call("check", "{}").first);
  EXPECT_EQ(call("download_and_install", R"({"rid":2,"on_event":"progress"})"),
            std::make_pair(false, std::string("the update cannot be installed while a scan is "
                                              "running; try again when it has finished")));
  EXPECT_EQ(program(), "old");
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));

  // Installed, then a clean starts before the restart: the restart is refused and the
  // previous version put back, as the shell does it.
  shell_.on_emit = nullptr;
  *job = 0;
  const AppContext context = build_app_context();
  InvokeRouter router(context.permissions, "main", [](InvokeCall) {});
  ASSERT_TRUE(call("check", "{}").first);
  ASSERT_TRUE(call("download_and_install", R"({"rid":3})").first);
  router.add_facility("updater", std::move(facility_));
  *job = 1;
  const std::string refused = router.restart_refused();
  EXPECT_EQ(router.undo_restart(refused),
            "Brackenwolde cannot restart while a clean is running; try again when it has "
            "finished; the previous version was put back");
  EXPECT_EQ(program(), "old");
  EXPECT_THAT(application_folder(), ::testing::ElementsAre("Brackenwolde.app"));
}

}  // namespace
}  // namespace bw
