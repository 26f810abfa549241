#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "policy/protected_paths.hpp"
#include "settings/global_settings.hpp"
#include "sizing/path_size.hpp"
#include "sizing/size_cache.hpp"
#include "support/system_programs.hpp"
#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/temp_home.hpp"

namespace bw::testing {

// A fixture home, default settings, and no du, so sizes come from walks and sparse files give
// exact byte counts.
class SettingsHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_size_cache();
    scan_partial_flag = false;
    replace_settings(default_settings());
  }

  void TearDown() override { replace_settings(default_settings()); }

  static void set_settings(const std::function<void(Settings&)>& change) {
    Settings s = default_settings();
    change(s);
    replace_settings(s);
  }

  // The names of a folder's entries in listing order, keeping those `keep` accepts.
  template <typename Keep>
  static std::vector<std::string> listing_order(const std::filesystem::path& dir, Keep keep) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (keep(name)) names.push_back(name);
    }
    return names;
  }

  static std::vector<std::string> names_of(const std::vector<CatalogItem>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.display_name);
    return names;
  }

  // The protected-path policy reads HOME once per process: build it before the first fixture
  // home is in place, so fixture homes are ordinary folders to it.
  struct PolicyFromRealHome {
    PolicyFromRealHome() { (void)protected_paths(); }
  } policy_;
  TempHome home_;
  ScopedProgram du_{SystemProgram::du, "/nonexistent/du"};
};

}  // namespace bw::testing
