#include "support/home.hpp"

#include <cstdlib>

namespace bw {

std::filesystem::path home_dir() {
  const char* home = std::getenv("HOME");
  return home == nullptr ? std::filesystem::path("/") : std::filesystem::path(home);
}

std::filesystem::path app_support_dir() {
  return home_dir() / "Library/Application Support/app.brackenwolde.desktop";
}

}  // namespace bw
