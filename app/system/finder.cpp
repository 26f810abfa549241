#include "system/finder.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "process/child_process.hpp"
#include "support/path_text.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr std::string_view kFinderFailedPrefix = "Could not open Finder: ";
constexpr std::string_view kSettingsFailedPrefix = "Could not open System Settings: ";
constexpr std::string_view kFullDiskAccessUrls[] = {
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles",
    "x-apple.systempreferences:com.apple.preference.security",
};

std::string os_error(int error_number) { return std::system_category().message(error_number); }

// The opener's own last word on standard error (library warnings may come before it), trimmed;
// empty when it said nothing.
std::string_view last_line(std::string_view text) {
  text = trim_space(text);
  const std::size_t newline = text.rfind('\n');
  return newline == std::string_view::npos ? text : trim_space(text.substr(newline + 1));
}

// How a run of the opener that did not succeed ended: its message where it gave one, else its
// exit status or the signal that stopped it.
std::string failure_text(const std::filesystem::path& program, const ProcessOutput& output) {
  if (const std::string_view said = last_line(output.stderr_text); !said.empty()) {
    return lossy_utf8(said);
  }
  const std::string name = lossy_utf8(program.filename().native());
  if (output.status.signal) {
    return fmt::format("{} was stopped by signal {}", name, *output.status.signal);
  }
  return fmt::format("{} exited with status {}", name, output.status.code.value_or(-1));
}

// Runs the opener with `args` and waits for it; nothing when it succeeded, else how it failed.
// Its standard output is not read. It could not be started at all: the errno.
std::expected<std::optional<std::string>, int> run_open(std::vector<std::string> args) {
  ProcessSpec spec{system_program_path(SystemProgram::open), std::move(args)};
  spec.stdout_mode = OutputMode::discard;
  spec.stderr_mode = OutputMode::capture;
  auto output = run_process(spec);
  if (!output) return std::unexpected(output.error());
  if (output->status.success()) return std::nullopt;
  return failure_text(spec.program, *output);
}

}  // namespace

std::expected<void, EngineError> reveal_path(const std::filesystem::path& path) {
  struct stat info {};
  if (holds_nul(path) || ::stat(path.c_str(), &info) != 0)
    return std::unexpected(EngineError::other(std::string(kRevealGoneText)));
  const auto failed = run_open({"-R", path.native()});
  if (!failed) {
    return std::unexpected(
        EngineError::other(std::string(kFinderFailedPrefix) + os_error(failed.error())));
  }
  if (*failed)
    return std::unexpected(EngineError::other(std::string(kFinderFailedPrefix) + **failed));
  return {};
}

std::expected<void, EngineError> open_full_disk_access_settings() {
  std::string last_failure;
  for (const std::string_view url : kFullDiskAccessUrls) {
    const auto failed = run_open({std::string(url)});
    if (!failed) return std::unexpected(EngineError::other(os_error(failed.error())));
    if (!*failed) return {};
    last_failure = std::move(**failed);
  }
  return std::unexpected(EngineError::other(std::string(kSettingsFailedPrefix) + last_failure));
}

}  // namespace bw
