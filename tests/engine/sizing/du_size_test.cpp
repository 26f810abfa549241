/*
 * Checks du_size: the first word of the du program's output is read as kilobytes, failures and
 * nonsense fall back to a walk, and a time limit kills du. The fixture writes one 6000-byte file,
 * pins tree's time, keeps the walk's figures in walked_ as the expected fallback and clears the
 * cache. fake_du points du at a shell script.
 */
#include <gtest/gtest.h>

#include <string>

#include "sizing/size_cache.hpp"
#include "sizing/sizing.hpp"
#include "support/system_programs.hpp"
#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/sizing_state.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// Points the du entry of the program table at a fixture script for one test.
class DuSize : public testing::FreshSizingState {
 protected:
  void SetUp() override {
    FreshSizingState::SetUp();
    write_file(dir_ / "tree/a.bin", std::string(6000, 'a'));
    testing::set_mtime(dir_ / "tree", 1'650'000'000, 5'000'000);
    walked_ = walk_size(dir_ / "tree", 30s);
    clear_size_cache();
  }

  void fake_du(const std::string& body) {
    write_script(dir_ / "du", body);
    set_system_program_path(SystemProgram::du, dir_ / "du");
  }

  testing::ScopedProgram du_{SystemProgram::du};
  TempDir dir_;
  PathSize walked_;
};

// Each word is multiplied by 1024: 123 gives 125,952 and 42 gives 43,008, and the largest 64-bit
// count saturates at UINT64_MAX. The file count and time do not depend on what du prints.
TEST_F(DuSize, ParsesTheFirstWordAsKilobytes) {
  const struct {
    std::string output;
    std::uint64_t bytes;
  } cases[] = {
      {R"(123\t/p\n)", 125'952},
      {"+5", 5'120},
      {R"(  42\n)", 43'008},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
  };
  for (const auto& c : cases) {
    fake_du("printf '" + c.output + "'");
    const PathSize size = du_size(dir_ / "tree", 5s);
    EXPECT_EQ(size.bytes, c.bytes) << c.output;
    EXPECT_EQ(size.file_count, 1u);
    EXPECT_EQ(size.newest_mtime, (FileTime{1'650'000'000, 5'000'000}));
    EXPECT_FALSE(size.timed_out || size.permission_denied);
  }
}

// Each of these is refused: a negative count, no output, trailing letters, a count past 64 bits, a
// failing exit, whitespace only, death by signal, and finally a program that does not exist.
TEST_F(DuSize, FallsBackToAWalkWhenDuFailsOrAnswersNonsense) {
  const char* bodies[] = {
      "printf -- '-5\\t/p'", "true",
      "printf '12abc\\t/p'", "printf '18446744073709551616'",
      "echo 7; exit 1",      "printf '\\t\\n'",
      "kill -KILL $$",
  };
  for (const char* body : bodies) {
    fake_du(body);
    clear_size_cache();
    EXPECT_EQ(du_size(dir_ / "tree", 5s), walked_) << body;
  }
  set_system_program_path(SystemProgram::du, dir_ / "no-such-du");
  clear_size_cache();
  EXPECT_EQ(du_size(dir_ / "tree", 5s), walked_);
}

TEST_F(DuSize, KillsDuAtTheLimitAndMarksTheThread) {
  fake_du("sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const PathSize size = du_size(dir_ / "tree", 150ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // du is killed well before its 30 s sleep ends, which leaves an empty measurement with one flag
  // set.
  EXPECT_EQ(size, (PathSize{std::nullopt, 0, 0, false, true}));
  EXPECT_TRUE(scan_partial_flag);
}

TEST_F(DuSize, SingleFileIsMeasuredLikeAWalk) {
  fake_du("echo 999999");
  const auto file = dir_ / "tree/a.bin";
  const PathSize size = du_size(file, 5s);
  // du's 999999 is ignored, because a file is measured as its own allocated bytes.
  EXPECT_EQ(size.bytes, testing::allocated_bytes(file));
  EXPECT_EQ(size.file_count, 1u);
}

}  // namespace
}  // namespace bw
