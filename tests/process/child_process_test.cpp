/*
 * Covers run_process from spawn to result: arguments reach the program untouched, stdout and
 * optionally stderr are captured, exit codes, signals and spawn errors are reported apart, stdin
 * is empty, and a time limit kills the child. Each script is written into a temporary folder by
 * write_script and run by its path or found on PATH.
 */
#include "process/child_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_script;

TEST(RunProcess, PassesArgumentsVerbatimAndCapturesOutput) {
  TempDir dir;
  write_script(dir / "echo-args", R"(for a in "$@"; do printf '[%s]' "$a"; done; echo err >&2)");
  // Arguments a shell would expand or split arrive exactly as written, the empty one included, so
  // nothing reinterprets them between spec and program.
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

  // A program that cannot be started yields an error value holding errno, here ENOENT, while a
  // started program that fails still yields a value with its status.
  const auto missing = run_process({dir / "absent", {}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ENOENT);
}

TEST(RunProcess, StdinIsEmptyUnlessInherited) {
  TempDir dir;
  write_script(dir / "count", "wc -c");
  const auto out = run_process({dir / "count", {}});
  ASSERT_TRUE(out.has_value());
  // wc -c may pad its count with spaces; the first character that is not a space must be the 0 of
  // the count.
  EXPECT_EQ(out->stdout_text.find_first_not_of(' '), out->stdout_text.find('0'));
}

TEST(RunProcess, KillsAtTheTimeLimitEvenWhenAGrandchildHoldsThePipe) {
  TempDir dir;
  write_script(dir / "slow", "echo started; sleep 30; echo never");
  const auto begin = std::chrono::steady_clock::now();
  // sleep keeps the output pipe open after the script is killed, so the 5 s bound shows the run
  // does not wait for end of file on that pipe.
  const auto out = run_process({dir / "slow", {}}, 200ms);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->timed_out);
  EXPECT_EQ(out->status.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST(RunProcess, LargeOutputDoesNotStallTheChild) {
  TempDir dir;
  // Both streams exceed what a pipe holds at once, so they must be drained together or the child
  // would block writing one while the other is read.
  write_script(dir / "big", "head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2");
  ProcessSpec spec{dir / "big", {}};
  spec.stderr_mode = OutputMode::capture;
  const auto out = run_process(spec, 10s);
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out->timed_out);
  EXPECT_EQ(out->stdout_text.size(), 1000000u);
  EXPECT_EQ(out->stderr_text.size(), 300000u);
}

TEST(RunProcess, BareNamesAreLookedUpOnPath) {
  TempDir dir;
  write_script(dir / "bw-fixture-tool", "echo found");
  // The first PATH entry does not exist, so the lookup must go on to the next entry instead of
  // stopping.
  testing::ScopedEnv path("PATH", (dir.path() / "nowhere").string() + ":" + dir.path().string());
  const auto out = run_process({"bw-fixture-tool", {}});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->stdout_text, "found\n");
}

}  // namespace
}  // namespace bw
