#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "support/system_programs.hpp"
#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/sizing_state.hpp"
#include "testing/temp_home.hpp"

namespace bw::testing {

// A temporary home, a PATH holding only the fake tools a test writes, none of the cache
// variables the categories read, a fresh sizing state and a du that answers 4 KiB for anything.
class PackageCacheTest : public FreshSizingState {
 protected:
  PackageCacheTest() : path_("PATH", tools_.path().string()) {
    for (std::size_t i = 0; i < kCacheVariables.size(); ++i) {
      unset_[i] = std::make_unique<ScopedEnv>(std::string(kCacheVariables[i]), std::nullopt);
    }
  }

  void SetUp() override {
    FreshSizingState::SetUp();
    fake_du("echo 4");
  }

  void fake_du(std::string_view body) {
    write_script(fixtures_ / "du", body);
    set_system_program_path(SystemProgram::du, fixtures_ / "du");
  }

  // A tool on PATH that notes each call ("name args") in the call log, then runs `body`.
  void fake_tool(const std::string& name, std::string_view body) {
    write_script(tools_ / name, "printf '%s\\n' \"" + name + " $*\" >> '" +
                                    (fixtures_ / "calls").string() + "'\n" + std::string(body));
  }
  // A tool that prints one line whatever it is asked.
  void answering_tool(const std::string& name, const std::string& answer) {
    fake_tool(name, "printf '%s\\n' '" + answer + "'");
  }

  std::string calls() const {
    std::ifstream in(fixtures_ / "calls");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A non-empty folder under the home folder.
  std::filesystem::path cache(const std::filesystem::path& rel) {
    write_file(home_ / rel / "entry", "x");
    return home_ / rel;
  }

  static constexpr std::array<std::string_view, 8> kCacheVariables = {
      "YARN_CACHE_FOLDER", "DENO_DIR",        "CARGO_HOME",   "COMPOSER_CACHE_DIR",
      "NUGET_PACKAGES",    "PNPM_STORE_PATH", "UV_CACHE_DIR", "HOMEBREW_CACHE",
  };

  TempHome home_;
  testing::ScopedProgram du_{SystemProgram::du};
  TempDir tools_;
  TempDir fixtures_;
  ScopedEnv path_;
  std::array<std::unique_ptr<ScopedEnv>, kCacheVariables.size()> unset_;
};

}  // namespace bw::testing
