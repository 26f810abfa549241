#include "support/home.hpp"

#include <cstdlib>

namespace bw {

std::optional<std::string_view> home_variable() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::string_view(home);
}

std::filesystem::path home_dir() {
  const auto home = home_variable();
  return home ? std::filesystem::path(*home) : std::filesystem::path("/");
}

std::filesystem::path app_support_dir() {
  return home_dir() / "Library/Application Support/app.brackenwolde.desktop";
}

}  // namespace bw
