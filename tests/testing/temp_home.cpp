/*
 * Makes and removes temporary test folders and swaps environment variables for a scope. TempDir
 * creates a unique folder with mkdtemp and removes it through remove_temp_tree, which first gives
 * owners back full rights on subfolders so remove_all can enter them. TempHome creates its folder
 * before pointing HOME at it, because dir_ is declared before home_.
 */
#include "testing/temp_home.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bw::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bw-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern holds the created path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { remove_temp_tree(path_); }

void remove_temp_tree(const std::filesystem::path& path) {
  std::error_code ec;
  // Tests may leave folders without permissions behind; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // Failures land in ec instead of throwing, so the TempDir destructor never throws.
  std::filesystem::remove_all(path, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

TempHome::TempHome() : home_("HOME", dir_.path().string()) {}

}  // namespace bw::testing
