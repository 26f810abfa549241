#include <system_error>

#include "support/system_programs.hpp"

namespace bw {

std::filesystem::path platform_opener_path() {
  std::error_code ec;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without its own place the process has no opener beside it; the system path then fails to
  // start, which the callers report.
  if (ec || executable.empty()) return "/usr/bin/open";
  return executable.parent_path() / "bw-open";
}

}  // namespace bw
