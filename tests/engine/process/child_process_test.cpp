#include "process/child_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "testing/fixture_files.hpp"
#include "testing/process_probe.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using testing::ends_within;
using testing::pid_written_to;
using testing::TempDir;
using testing::write_script;

// A tool that leaves a helper behind: the helper writes its pid to `pidfile` and sleeps.
void write_leaving_tool(const TempDir& dir, const std::string& tail) {
  const std::string pidfile = "\"" + (dir / "pidfile").string() + "\"";
  write_script(dir / "tool", "/bin/sh -c 'echo $$ > " + pidfile + "; exec sleep 60' &\n" +
                                 "while [ ! -s " + pidfile + " ]; do sleep 0.01; done\n" + tail);
}

TEST(RunProcess, PassesArgumentsVerbatimAndCapturesOutput) {
  TempDir dir;
  write_script(dir / "echo-args", R"(for a in "$@"; do printf '[%s]' "$a"; done; echo err >&2)");
  ProcessSpec spec{dir / "echo-args", {"a b", "$HOME", "; rm -rf x", ""}};
  spec.stderr_mode = OutputMode::capture;
  const auto out = run_process(spec);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->stdout_text, "[a b][$HOME][; rm -rf x][]");
  EXPECT_EQ(out->stderr_text, "err\n");
  EXPECT_TRUE(out->status.success());
  EXPECT_FALSE(out->timed_out);
}

TEST(RunProcess, ReportsExitCodesSignalsAndStartFailures) {
  TempDir dir;
  write_script(dir / "fail", "exit 3");
  write_script(dir / "die", "kill -TERM $$");
  const auto failed = run_process({dir / "fail", {}});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status.code, 3);
  EXPECT_FALSE(failed->status.success());

  const auto killed = run_process({dir / "die", {}});
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->status.signal, SIGTERM);
  EXPECT_FALSE(killed->status.code.has_value());

  const auto missing = run_process({dir / "absent", {}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ENOENT);
}

TEST(RunProcess, StdinIsEmptyUnlessInherited) {
  TempDir dir;
  write_script(dir / "count", "wc -c");
  const auto out = run_process({dir / "count", {}});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->stdout_text.find_first_not_of(' '), out->stdout_text.find('0'));
}

TEST(RunProcess, KillsAtTheTimeLimitEvenWhenAGrandchildHoldsThePipe) {
  TempDir dir;
  write_script(dir / "slow", "echo started; sleep 30; echo never");
  const auto begin = std::chrono::steady_clock::now();
  const auto out = run_process({dir / "slow", {}}, 200ms);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->timed_out);
  EXPECT_EQ(out->status.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST(RunProcess, LargeOutputDoesNotStallTheChild) {
  TempDir dir;
  write_script(dir / "big", "head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2");
  ProcessSpec spec{dir / "big", {}};
  spec.stderr_mode = OutputMode::capture;
  const auto out = run_process(spec, 10s);
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out->timed_out);
  EXPECT_EQ(out->stdout_text.size(), 1000000u);
  EXPECT_EQ(out->stderr_text.size(), 300000u);
}

// A program that writes without end is stopped at the cap and its answer lost; one that stays
// within the cap gives all of it. Either way the program is gone afterwards.
TEST(RunProcess, CapturedOutputIsBoundedAndTheProgramStoppedBeyondIt) {
  TempDir dir;
  struct Case {
    std::string body;
    OutputMode stderr_mode;
    std::optional<std::size_t> stdout_length;  // nullopt: the run fails for its output
  };
  const Case cases[] = {
      {"exec yes", OutputMode::discard, std::nullopt},
      {"exec yes >&2", OutputMode::capture, std::nullopt},
      // Output sent to nowhere has no cap.
      {"head -c 9000000 /dev/zero >&2; echo done", OutputMode::discard, 5},
      {"head -c 4194304 /dev/zero", OutputMode::discard, 4194304},
      {"head -c 4194305 /dev/zero", OutputMode::discard, std::nullopt},
  };
  for (const Case& c : cases) {
    write_script(dir / "talk", "echo $$ > '" + (dir / "pid").string() + "'\n" + c.body);
    ProcessSpec spec{dir / "talk", {}};
    spec.stderr_mode = c.stderr_mode;
    const auto out = run_process(spec, 5s);
    if (c.stdout_length) {
      ASSERT_TRUE(out.has_value()) << c.body;
      EXPECT_TRUE(out->status.success()) << c.body;
      EXPECT_EQ(out->stdout_text.size(), *c.stdout_length) << c.body;
    } else {
      ASSERT_FALSE(out.has_value()) << c.body << ": " << out->stdout_text.size() << " bytes";
      EXPECT_EQ(out.error(), EFBIG) << c.body;
    }
    std::ifstream pid_file(dir / "pid");
    pid_t pid = 0;
    ASSERT_TRUE(pid_file >> pid) << c.body;
    EXPECT_NE(::kill(pid, 0), 0) << c.body;
  }

  // A caller that waits by itself meets the same cap.
  write_script(dir / "endless", "exec yes");
  auto child = ChildProcess::spawn({dir / "endless", {}});
  ASSERT_TRUE(child.has_value());
  const auto status = child->wait();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), EFBIG);
}

// Every run gives back its descriptors: the pipes and the one the exit is awaited on.
TEST(RunProcess, RunsLeaveNoDescriptorsOpen) {
  TempDir dir;
  write_script(dir / "quick", "echo out; echo err >&2");
  const auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = open_descriptors();
  for (int i = 0; i < 20; ++i) {
    ProcessSpec spec{dir / "quick", {}};
    spec.stderr_mode = OutputMode::capture;
    ASSERT_TRUE(run_process(spec, 5s).has_value());
    ASSERT_TRUE(run_process(spec).has_value());
    auto dropped = ChildProcess::spawn(spec);
    ASSERT_TRUE(dropped.has_value());
  }
  EXPECT_EQ(open_descriptors(), before);
}

// The exit is seen as it happens, not at the next 20 ms check, which would add 10 ms to a run
// on average. Each run is timed beside one reaped by a blocking wait, in turn, and the typical
// difference is taken, so that a loaded machine slows both alike and a stall of one run does
// not count.
TEST(RunProcess, AnExitEndsTheWaitAtOnce) {
  const ProcessSpec spec{"/bin/true", {}};
  std::vector<std::chrono::nanoseconds> added;
  for (int i = 0; i < 50; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child.has_value() && child->reap().has_value());
    const auto reaped = std::chrono::steady_clock::now();
    const auto run = run_process(spec, 60s);
    ASSERT_TRUE(run.has_value() && run->status.success());
    added.push_back((std::chrono::steady_clock::now() - reaped) - (reaped - start));
  }
  const auto median = added.begin() + static_cast<std::ptrdiff_t>(added.size() / 2);
  std::nth_element(added.begin(), median, added.end());
  EXPECT_LT(*median, 5ms);
}

TEST(RunProcess, BareNamesAreLookedUpOnPath) {
  TempDir dir;
  write_script(dir / "bw-fixture-tool", "echo found");
  testing::ScopedEnv path("PATH", (dir.path() / "nowhere").string() + ":" + dir.path().string());
  const auto out = run_process({"bw-fixture-tool", {}});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->stdout_text, "found\n");
}

// A tool run in a group of its own ends whole: what it left running goes when it ends, when its
// time limit passes, when the caller stops it, and when this process exits.
TEST(ToolGroup, NothingTheToolStartedOutlivesIt) {
  struct Case {
    const char* name;
    std::string tail;  // what the tool does after leaving its helper behind
    std::optional<std::chrono::nanoseconds> limit;
    bool stop = false;
  };
  const Case cases[] = {
      {"ends at once", "exit 0", std::nullopt},
      {"runs past its limit", "sleep 60", 300ms},
      {"stopped by its caller", "sleep 60", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_leaving_tool(dir, c.tail);
    ProcessSpec spec{dir / "tool", {}};
    spec.own_group = true;
    const auto begin = std::chrono::steady_clock::now();
    const auto out = run_process(
        spec, c.limit, [&] { return c.stop && std::chrono::steady_clock::now() - begin > 300ms; });
    ASSERT_TRUE(out.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(out->timed_out, c.limit.has_value());
    EXPECT_EQ(out->stopped, c.stop);
    const auto helper = pid_written_to(dir / "pidfile", 5s);
    ASSERT_TRUE(helper);
    EXPECT_TRUE(ends_within(*helper, 2s)) << "the helper outlived its tool";
  }
}

// Daemons and credential helpers leave the tool's group and keep its output open; the answer
// the tool gave stands once the tool itself has ended.
TEST(RunProcess, AHelperDetachedWithTheOutputDoesNotHoldTheAnswer) {
  for (const bool own_group : {true, false}) {
    SCOPED_TRACE(own_group ? "own group" : "caller's group");
    TempDir dir;
    const std::string pidfile = "\"" + (dir / "pidfile").string() + "\"";
    write_script(dir / "tool", "setsid /bin/sh -c 'echo $$ > " + pidfile +
                                   "; echo late; exec sleep 60' &\n" + "while [ ! -s " + pidfile +
                                   " ]; do sleep 0.01; done\necho answer; exit 4");
    ProcessSpec spec{dir / "tool", {}};
    spec.own_group = own_group;
    const auto begin = std::chrono::steady_clock::now();
    const auto out = run_process(spec, 30s);
    const auto took = std::chrono::steady_clock::now() - begin;
    const auto helper = pid_written_to(dir / "pidfile", 1s);
    if (helper) ::kill(*helper, SIGKILL);
    ASSERT_TRUE(out.has_value());
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(out->timed_out);
    EXPECT_EQ(out->status.code, 4);
    EXPECT_NE(out->stdout_text.find("answer\n"), std::string::npos) << out->stdout_text;
  }
}

TEST(ToolGroup, ARunOnAThreadWithAToolDeadlineEndsByIt) {
  TempDir dir;
  write_script(dir / "slow", "sleep 60");
  const auto begin = std::chrono::steady_clock::now();
  {
    const ToolDeadlineScope scope(std::chrono::steady_clock::now() + 300ms);
    const auto out = run_process({dir / "slow", {}}, 60s);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->timed_out);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  // Outside the scope the limit is the run's own again.
  const auto out = run_process({dir / "slow", {}}, 100ms);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->timed_out);
}

// Starts the tool in a group of its own and exits without ever dropping it: only the exit
// itself can end the tool.
[[noreturn]] void exit_with_tool_running(const TempDir& dir) {
  ProcessSpec spec{dir / "tool", {}};
  spec.own_group = true;
  auto child = ChildProcess::spawn(spec);
  if (!child || !pid_written_to(dir / "pidfile", 5s)) std::exit(3);
  alignas(ChildProcess) static unsigned char kept[sizeof(ChildProcess)];
  ::new (static_cast<void*>(kept)) ChildProcess(std::move(*child));
  std::exit(0);
}

TEST(ToolGroupDeathTest, ToolsStillRunningEndWithTheProgram) {
  TempDir dir;
  write_leaving_tool(dir, "sleep 60");
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EXIT(exit_with_tool_running(dir), ::testing::ExitedWithCode(0), "");
  // The tool holds the death test's pipe open for as long as it runs.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  const auto helper = pid_written_to(dir / "pidfile", 1s);
  ASSERT_TRUE(helper);
  EXPECT_TRUE(ends_within(*helper, 2s)) << "a tool outlived the program";
}

}  // namespace
}  // namespace bw
