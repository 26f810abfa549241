#pragma once

#include <filesystem>
#include <optional>

namespace bw {

// True when the program runs from an installed application bundle: the folder holding the
// executable is named "MacOS", its parent "Contents", and that one's parent has the extension
// "app" (all case-sensitive). False when the executable's path cannot be read.
bool running_in_app_bundle();

// The rule above for a given executable path.
bool is_app_bundle_executable(const std::filesystem::path& executable);

// Test seam: the executable path that running_in_app_bundle() judges from now on; nullopt
// restores the running program's own.
void set_bundle_executable_path(std::optional<std::filesystem::path> path);

}  // namespace bw
