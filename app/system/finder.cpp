#include "system/finder.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "process/child_process.hpp"
#include "support/system_programs.hpp"

namespace bw {
namespace {

constexpr std::string_view kGoneText = "This item is no longer available on disk";
constexpr std::string_view kFinderFailedPrefix = "Could not open Finder: ";
constexpr std::string_view kFullDiskAccessUrls[] = {
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles",
    "x-apple.systempreferences:com.apple.preference.security",
};

std::string os_error(int error_number) { return std::system_category().message(error_number); }

// Runs the opener with `args` and waits for it; its output is not read.
std::expected<ExitStatus, int> run_open(std::vector<std::string> args) {
  ProcessSpec spec{system_program_path(SystemProgram::open), std::move(args)};
  spec.stdout_mode = OutputMode::discard;
  auto output = run_process(spec);
  if (!output) return std::unexpected(output.error());
  return output->status;
}

}  // namespace

std::expected<void, EngineError> reveal_path(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(EngineError::other(std::string(kGoneText)));
  const auto status = run_open({"-R", path.native()});
  if (!status) {
    return std::unexpected(
        EngineError::other(std::string(kFinderFailedPrefix) + os_error(status.error())));
  }
  return {};
}

std::expected<void, EngineError> open_full_disk_access_settings() {
  for (std::size_t i = 0; i < 2; ++i) {
    const auto status = run_open({std::string(kFullDiskAccessUrls[i])});
    if (!status) return std::unexpected(EngineError::other(os_error(status.error())));
    if (status->success()) return {};
  }
  // The last address is a courtesy: whatever happens, the page is told it worked.
  (void)run_open({std::string(kFullDiskAccessUrls[2])});
  return {};
}

}  // namespace bw
