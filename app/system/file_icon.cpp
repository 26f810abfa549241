/*
 * Builds a file's icon as a PNG data URL. It checks that the path names something, asks the
 * platform for a PNG at the clamped edge, maps each kind of failure to its own text, and
 * base64-encodes the bytes with GLib.
 */
#include "system/file_icon.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/file_icons.hpp"
#include "support/path_text.hpp"

namespace bw {

std::uint32_t icon_edge(std::optional<std::uint32_t> size) {
  // For example, 200 gives 128, 10 gives 32, and none gives 64.
  return size ? std::clamp<std::uint32_t>(*size, 32, 128) : kDefaultIconSize;
}

std::expected<std::string, EngineError> file_icon_data_url(const std::filesystem::path& path,
                                                           std::optional<std::uint32_t> size) {
  struct stat info {};
  // The NUL test runs first because c_str would cut the path there. stat follows links, so a
  // dangling link counts as gone.
  if (holds_nul(path) || ::stat(path.c_str(), &info) != 0) {
    return std::unexpected(EngineError::other(std::string(kIconGoneText)));
  }
  const auto png = file_icon_png(path, static_cast<int>(icon_edge(size)));
  if (!png) {
    switch (png.error()) {
      case IconFailure::no_icon:
        return std::unexpected(EngineError::other("macOS did not return icon data"));
      case IconFailure::not_rendered:
        return std::unexpected(EngineError::other("Could not render the macOS file icon"));
      case IconFailure::not_encoded:
        return std::unexpected(EngineError::other("Could not encode the macOS file icon"));
    }
  }
  // g_base64_encode allocates its result, so it is freed once its text has been appended to the
  // URL.
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png->data()), png->size());
  std::string url = "data:image/png;base64,";
  url += base64;
  g_free(base64);
  return url;
}

EngineError icon_job_failure(std::string_view description) {
  return EngineError::other("Could not load the macOS file icon: " + std::string(description));
}

}  // namespace bw
