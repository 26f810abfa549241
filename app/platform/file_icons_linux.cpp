#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <mutex>

#include "platform/file_icons.hpp"

namespace bw {
namespace {

template <typename T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// The theme is built once (it scans the theme folders) and is not made for concurrent use:
// lookups and drawing take turns; encoding runs in parallel.
std::mutex& theme_mutex() {
  static std::mutex mutex;
  return mutex;
}

GtkIconTheme* icon_theme() {
  static GtkIconTheme* theme = gtk_icon_theme_new();
  return theme;
}

std::string content_type_of(const std::filesystem::path& path) {
  const GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  const GObjectPtr<GFileInfo> info(g_file_query_info(file.get(),
                                                     G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                     G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
  return type != nullptr ? type : "application/octet-stream";
}

}  // namespace

std::expected<std::string, IconFailure> file_icon_png(const std::filesystem::path& path,
                                                      int pixels) {
  const GObjectPtr<GIcon> icon(g_content_type_get_icon(content_type_of(path).c_str()));
  GObjectPtr<GdkPixbuf> picture;
  {
    const std::lock_guard lock(theme_mutex());
    // The content type's icon already lists its generic fallbacks ("text-x-generic"); the theme
    // refuses the generic-fallback flag for such a list.
    const GObjectPtr<GtkIconInfo> found(gtk_icon_theme_lookup_by_gicon(
        icon_theme(), icon.get(), pixels, GTK_ICON_LOOKUP_FORCE_SIZE));
    if (!found) return std::unexpected(IconFailure::no_icon);
    picture.reset(gtk_icon_info_load_icon(found.get(), nullptr));
  }
  if (!picture) return std::unexpected(IconFailure::not_rendered);

  gchar* buffer = nullptr;
  gsize length = 0;
  if (!gdk_pixbuf_save_to_buffer(picture.get(), &buffer, &length, "png", nullptr, nullptr)) {
    return std::unexpected(IconFailure::not_encoded);
  }
  std::string png(buffer, length);
  g_free(buffer);
  return png;
}

}  // namespace bw
