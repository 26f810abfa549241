#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "sizing/path_size.hpp"
#include "sizing/size_cache.hpp"
#include "support/system_programs.hpp"
#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/temp_home.hpp"

namespace bw::testing {

// The thread's partial flag. With this tool chain the undefined-behaviour checker tests the
// thread-local's address on flags that the linker's TLS relaxation leaves stale, and so may
// report a null access that is not there. Tests reach the flag only through these two, which
// hide the address from the optimiser so that the checker tests it for real.
inline bool* partial_flag_address() {
  bool* flag = &scan_partial_flag;
  asm("" : "+r"(flag));
  return flag;
}
inline bool partial_flag() { return *partial_flag_address(); }
inline void clear_partial_flag() { *partial_flag_address() = false; }

// A fresh home, a PATH that holds nothing but the test's own fake tools, an empty size cache
// and a clear partial flag.
class CategoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_size_cache();
    clear_partial_flag();
  }

  std::filesystem::path tool(const std::string& name, std::string_view body) {
    const std::filesystem::path path = tools_ / name;
    write_script(path, body);
    return path;
  }
  // A file of `length` bytes that really takes space.
  std::filesystem::path data(const std::filesystem::path& relative, std::size_t length = 4096) {
    const std::filesystem::path path = home_ / relative;
    write_file(path, std::string(length, 'x'));
    return path;
  }

  TempHome home_;
  TempDir tools_;
  ScopedEnv path_{"PATH", tools_.path().string()};
};

inline std::vector<std::string> display_names(const std::vector<CatalogItem>& items) {
  std::vector<std::string> names;
  for (const CatalogItem& item : items) names.push_back(item.display_name);
  return names;
}

inline std::vector<std::string> sorted_names(const std::vector<CatalogItem>& items) {
  std::vector<std::string> names = display_names(items);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace bw::testing
