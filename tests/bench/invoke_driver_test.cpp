#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "testing/deep_json.hpp"
#include "testing/fixture_files.hpp"
#include "testing/process_probe.hpp"
#include "testing/temp_home.hpp"

extern char** environ;

namespace bw {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct DriverRun {
  int exit_code = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `bw-bench invoke` with `script` on its standard input, in the current environment;
// its output goes to files in `dir`. 0 when it cannot be started.
pid_t start_driver(const testing::TempDir& dir, const std::string& script) {
  const auto input = dir / "script.jsonl";
  const auto output = dir / "out.jsonl";
  const auto errors = dir / "err.txt";
  testing::write_file(input, script);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = BW_BENCH_PATH;
  std::string subcommand = "invoke";
  char* argv[] = {program.data(), subcommand.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return 0;
  }
  return pid;
}

// Waits for the driver started in `dir` to end and collects what it wrote; an exit by a signal
// gives the exit code -1.
DriverRun finish_driver(const testing::TempDir& dir, pid_t pid) {
  DriverRun run;
  if (pid == 0) return run;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(read_text(dir / "out.jsonl"));
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  run.errors = read_text(dir / "err.txt");
  return run;
}

DriverRun run_driver(const testing::TempDir& dir, const std::string& script) {
  return finish_driver(dir, start_driver(dir, script));
}

// The reply line of call `id`, parsed.
json reply_of(const DriverRun& run, int id) {
  for (const std::string& line : run.lines) {
    json value = json::parse(line);
    if (value.contains("id") && value["id"] == id) return value;
  }
  ADD_FAILURE() << "no reply for call " << id;
  return {};
}

std::size_t index_of(const DriverRun& run, const std::string& fragment) {
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    if (run.lines[i].find(fragment) != std::string::npos) return i;
  }
  return run.lines.size();
}

TEST(InvokeDriver, RunsAScriptOfCallsEventsAndWaits) {
  testing::TempHome home;
  testing::TempDir files;
  testing::write_file(home / "Library/Logs/tool/run.log", std::string(5000, 'x'));
  const auto run = run_driver(files, R"({"id":1,"cmd":"get_app_version"}
{"id":2,"cmd":"scan_category","args":{"categoryId":"user_logs"}}
{"wait":"idle"}

{"id":3,"cmd":"list_category_items","args":{"categoryId":"user_logs","limit":1e0}}
{"id":4,"cmd":"list_category_items","bytes":"categoryId"}
{"sleep_ms":5}
{"id":5,"cmd":"list_category_items","args":{"categoryId":"user_logs","offset":null}}
{"id":6,"cmd":"Scan_Disk"}
{"id":7,"cmd":"test_scan_reminder","args":null}
)");
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  for (const std::string& line : run.lines) {
    // One compact object a line, nothing else on standard output.
    EXPECT_EQ(json::parse(line).dump(), line);
  }
  EXPECT_EQ(run.lines.front(), R"({"id":1,"ok":"0.2.4"})");
  EXPECT_TRUE(reply_of(run, 2)["ok"].contains("job_id"));
  // The scan's events come before anything sent after the wait.
  const std::size_t done = index_of(run, R"({"event":"scan:done","payload":{)");
  EXPECT_LT(index_of(run, R"({"event":"scan:category","payload":{)"), done);
  EXPECT_LT(done, index_of(run, R"("id":3,)"));
  // The arguments reach the decoder as written: 1e0 is not rewritten as 1 or 1.0.
  EXPECT_THAT(reply_of(run, 3)["err"].get<std::string>(),
              HasSubstr("invalid args `limit` for command `list_category_items`: invalid type: "
                        "floating point `1e0`"));
  EXPECT_EQ(reply_of(run, 4)["err"],
            "invalid args `categoryId` for command `list_category_items`: command "
            "list_category_items expected a value for key categoryId but the IPC call used a "
            "bytes payload");
  // The state is the same across the calls of one script: the scan's item is listed.
  const json page = reply_of(run, 5)["ok"];
  EXPECT_EQ(page["total"], 1);
  EXPECT_THAT(page["items"][0]["path"].get<std::string>(), HasSubstr("Library/Logs/tool"));
  EXPECT_EQ(reply_of(run, 6)["err"], "Command Scan_Disk not found");
  // An async call still open at the end of input is waited for.
  EXPECT_TRUE(reply_of(run, 7).contains("ok") || reply_of(run, 7).contains("err"));
}

TEST(InvokeDriver, StopsAtALineOfAnotherForm) {
  struct Case {
    std::string line;
    std::string error;
  };
  std::vector<Case> cases = {
      {"not json", "at line 1 column"},
      {R"([1])", "invalid type: sequence"},
      {R"({"cmd":"get_app_version"})", "a call needs an `id`"},
      {R"({"id":-1,"cmd":"get_app_version"})", "member `id`: invalid value"},
      {R"({"id":2,"cmd":"get_app_version","args":{},"bytes":""})", "not both"},
      {R"({"id":2,"cmd":"get_app_version","id":3})", "duplicate member `id`"},
      {R"({"id":2,"cmd":"get_app_version","arg":{}})", "unknown member `arg`"},
      {R"({"id":2,"cmd":"get_app_version","args":{"a":}})", "expected value at line 1 column 45"},
      {R"({"id":2,"cmd":"get_app_version"} {})", "trailing"},
      {R"({"wait":"forever"})", "`wait` takes only \"idle\""},
      {R"({"sleep_ms":2.5})", "member `sleep_ms`: invalid type: floating point"},
      {R"({"sleep_ms":3600001})", "`sleep_ms` is at most 3600000"},
      {R"({})", "expected a call"},
  };
  // Arguments nested past the limit stop the script as the page's own would be refused.
  for (const testing::DeepJson& deep : testing::deep_json_values({1'000'000})) {
    cases.push_back({R"({"id":2,"cmd":"get_app_version","args":)" + deep.text + "}",
                     "recursion limit exceeded at line 1 column"});
  }
  testing::TempHome home;
  testing::TempDir files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 200));
    const auto run = run_driver(files, "{\"id\":1,\"cmd\":\"get_app_version\"}\n" + c.line +
                                           "\n{\"id\":9,\"cmd\":\"get_app_version\"}\n");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_THAT(run.errors, StartsWith("bw-bench invoke: line 2: "));
    EXPECT_THAT(run.errors, HasSubstr(c.error));
    // Nothing after the bad line runs; what came before is answered.
    EXPECT_EQ(run.lines, std::vector<std::string>{R"({"id":1,"ok":"0.2.4"})"});
  }
}

// A logout or a closed terminal ends the driver, and the tools it was running with it.
TEST(InvokeDriver, ATerminationSignalEndsTheToolsItStarted) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    testing::TempHome home;
    testing::TempDir tools;
    testing::TempDir files;
    const std::string pidfile = "\"" + (files / "helper.pid").string() + "\"";
    testing::write_script(tools / "yarn",
                          "/bin/sh -c 'echo $$ > " + pidfile + "; exec sleep 60' &\nexec sleep 60");
    const testing::ScopedEnv path("PATH", tools.path().string() + ":/usr/bin:/bin");
    const pid_t driver = start_driver(
        files, "{\"id\":1,\"cmd\":\"scan_category\",\"args\":{\"categoryId\":\"pkg_yarn\"}}\n");
    const auto helper = testing::pid_written_to(files / "helper.pid", 10s);
    ASSERT_TRUE(helper);
    ::kill(driver, signal_number);
    const DriverRun run = finish_driver(files, driver);
    EXPECT_EQ(run.exit_code, 128 + signal_number) << run.errors;
    EXPECT_TRUE(testing::ends_within(*helper, 2s)) << "the tool outlived the driver";
    ::kill(*helper, SIGKILL);
  }
}

}  // namespace
}  // namespace bw
