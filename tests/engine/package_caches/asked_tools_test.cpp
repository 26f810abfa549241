// The tools of a scan asked side by side: each category's rule still decides which answer
// counts, slow answers are waited for together, and unused ones are not waited for at all.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "package_cache_fixture.hpp"
#include "package_caches/asked_tools.hpp"
#include "package_caches/package_caches.hpp"
#include "registry/category_registry.hpp"
#include "testing/process_probe.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class AskedToolsTest : public testing::PackageCacheTest {
 protected:
  // A tool that answers `answer` after `delay` seconds.
  void slow_tool(const std::string& name, const char* delay, const std::string& answer) {
    fake_tool(name, std::string("/bin/sleep ") + delay + "\nprintf '%s\\n' '" + answer + "'");
  }
  static std::vector<CategoryPtr> categories(std::initializer_list<const char*> ids) {
    std::vector<CategoryPtr> out;
    for (const char* id : ids) out.push_back(find_category(id));
    return out;
  }
};

// pip3 answers last, yet its folder wins over pip's, as when they are asked one after another.
TEST_F(AskedToolsTest, TheFirstCandidateWinsWhateverOrderTheAnswersComeIn) {
  slow_tool("pip3", "0.6", cache("pip3-cache").string());
  slow_tool("pip", "0", cache("pip-cache").string());
  const AskedTools asked(categories({"pkg_pip"}));
  EXPECT_EQ(pip_cache_dir(), home_ / "pip3-cache");
  const CategoryPtr pip = find_category("pkg_pip");
  EXPECT_TRUE(pip->is_available());
  ASSERT_EQ(pip->scan().size(), 1u);
  EXPECT_EQ(pip->scan()[0].path, home_ / "pip3-cache");
  // Each tool was asked once, for every resolution of the scan.
  const std::string log = calls();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// When the first candidate's folder is missing, the second's counts; both were asked at once,
// so the wait is the slower answer, not the two one after another.
TEST_F(AskedToolsTest, SlowAnswersAreWaitedForTogether) {
  slow_tool("pip3", "0.8", (home_ / "gone").string());
  slow_tool("pip", "0.8", cache("pip-cache").string());
  fake_tool("go", "/bin/sleep 0.8\ncase \"$2\" in GOCACHE) echo '" + cache("build").string() +
                      "' ;; GOMODCACHE) echo '" + cache("mod").string() + "' ;; esac");
  const auto begin = Clock::now();
  const AskedTools asked(categories({"pkg_pip", "go_cache"}));
  EXPECT_EQ(pip_cache_dir(), home_ / "pip-cache");
  EXPECT_EQ(go_cache_paths(), (std::vector<std::filesystem::path>{home_ / "build", home_ / "mod"}));
  EXPECT_LT(Clock::now() - begin, 1500ms) << "the answers were waited for one after another";
  for (const ToolQuestionTiming& timing : asked.timings()) {
    EXPECT_TRUE(timing.answered_after) << timing.question;
  }
}

// An answer nobody takes is not waited for: the tool still running when the scan ends is
// stopped with everything it started. Categories that are not scanned ask nothing.
TEST_F(AskedToolsTest, UnusedAnswersAreStoppedWhenTheScanEnds) {
  slow_tool("pip3", "0", cache("pip3-cache").string());
  fake_tool("pip", "echo $$ > '" + (fixtures_ / "pip-pid").string() + "'\nexec /bin/sleep 60");
  answering_tool("brew", cache("brew-cache").string());
  std::optional<AskedTools> asked(std::in_place, categories({"pkg_pip"}));
  EXPECT_EQ(pip_cache_dir(), home_ / "pip3-cache");
  const auto pip = testing::pid_written_to(fixtures_ / "pip-pid", 5s);
  ASSERT_TRUE(pip);
  const auto begin = Clock::now();
  asked.reset();
  EXPECT_LT(Clock::now() - begin, 1s);
  EXPECT_TRUE(testing::ends_within(*pip, 2s)) << "pip outlived the scan";
  EXPECT_EQ(calls().find("brew"), std::string::npos) << calls();
}

}  // namespace
}  // namespace bw
