#pragma once

#include <filesystem>

namespace bw {

// A path from the page may hold a NUL, which the system's calls would take as its end: such a
// path names nothing on disk, and acting on its first part would act on another path.
inline bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

}  // namespace bw
