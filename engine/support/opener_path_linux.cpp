#include <unistd.h>

#include <system_error>

#include "support/system_programs.hpp"

namespace bw {

std::filesystem::path platform_opener_path() {
  // The stand-in beside the running program when it runs from the bundle, wherever the bundle
  // was put; any other program of the project (the bench tool, the tests) uses the one this
  // build laid out (BW_BUILT_OPENER_PATH, set by the stand-in's build). Never a PATH search.
  std::error_code ec;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !executable.empty()) {
    const std::filesystem::path beside = executable.parent_path() / "bw-open";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return BW_BUILT_OPENER_PATH;
}

}  // namespace bw
