#pragma once
// The desktop's icon for a file or folder, rendered as PNG.

#include <expected>
#include <filesystem>
#include <string>

namespace bw {

enum class IconFailure {
  no_icon,       // the icon theme has nothing for the item's type
  not_rendered,  // the icon could not be drawn
  not_encoded,   // the drawing could not be written as PNG
};

// The icon of the item's content type from the icon theme, `pixels` wide and high, as PNG
// bytes. Safe to call from several threads at once.
std::expected<std::string, IconFailure> file_icon_png(const std::filesystem::path& path,
                                                      int pixels);

}  // namespace bw
