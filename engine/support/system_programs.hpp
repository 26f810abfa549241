#pragma once

#include <filesystem>

namespace bw {

// The system programs that are run by absolute path. Production keeps the fixed paths;
// tests point an entry at a fixture script.
enum class SystemProgram { du, osascript, open, diskutil, plutil };

std::filesystem::path system_program_path(SystemProgram program);

// The opener's place on this platform: the system's /usr/bin/open where it has one; here, the
// "bw-open" stand-in beside the running executable (the application's bundle folder), else the
// one the build laid out, by its absolute path.
std::filesystem::path platform_opener_path();

// Test seam: replaces one entry for the rest of the process (or until set again).
void set_system_program_path(SystemProgram program, std::filesystem::path path);

}  // namespace bw
