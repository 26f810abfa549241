/*
 * Reads an application's bundle identifier by running plutil on its Info.plist, and combines that
 * with a list of name marks to tell the system's own applications. is_apple_app checks the name
 * first, so a child process is started only when no mark matches.
 */
#include <array>

#include "app_leftovers/app_leftovers.hpp"
#include "catalog/scan_helpers.hpp"
#include "process/child_process.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr std::string_view kAppleIdPrefix = "com.apple.";

// Names that mark the system's own applications wherever they appear in a bundle's name.
constexpr std::array<std::string_view, 8> kAppleNameMarks = {
    "com.apple.",         "Safari", "Mail", "Messages", "Photos", "Finder", "System Settings",
    "System Preferences",
};

}  // namespace

std::optional<std::string> bundle_id_of(const std::filesystem::path& app_path) {
  const std::filesystem::path info = app_path / "Contents/Info.plist";
  if (!path_exists(info)) return std::nullopt;

  // The arguments ask plutil to print the bare CFBundleIdentifier value to standard output.
  ProcessSpec spec{system_program_path(SystemProgram::plutil),
                   {"-extract", "CFBundleIdentifier", "raw", "-o", "-", path_text(info)}};
  spec.stderr_mode = OutputMode::capture;
  spec.own_group = true;
  auto output = run_process(spec);
  // Only a failure to run the first program leads to the search; a tool that runs and exits with
  // failure is not retried.
  if (!output) {
    // Systems without the tool at its usual place may still have it on the search path.
    const std::optional<std::filesystem::path> found = find_tool("plutil");
    if (!found) return std::nullopt;
    spec.program = *found;
    output = run_process(spec);
    if (!output) return std::nullopt;
  }
  if (!output->status.success()) return std::nullopt;

  const std::string text = lossy_utf8(output->stdout_text);
  // Trimming strips surrounding white space such as a trailing line feed, so an answer of only
  // spaces counts as none.
  const std::string_view id = trim_space(text);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

bool is_apple_app(std::string_view name, const std::filesystem::path& app_path) {
  for (std::string_view mark : kAppleNameMarks) {
    // A plain substring test: "Mailspring" matches the "Mail" mark.
    if (name.find(mark) != std::string_view::npos) return true;
  }
  const std::optional<std::string> id = bundle_id_of(app_path);
  return id && id->size() >= kAppleIdPrefix.size() && id->starts_with(kAppleIdPrefix);
}

}  // namespace bw
