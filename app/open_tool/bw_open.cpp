// bw-open: the opener the application runs where the system has none of its own.
//   bw-open -R PATH   shows PATH in the desktop's file manager (org.freedesktop.FileManager1
//                     over D-Bus), else opens the folder that holds it with its default handler
//   bw-open URL       opens URL with its default handler; exits 1 when nothing takes it
// Installed beside the application's executable, where the application looks for it.
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

namespace {

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<char, GFree>;

struct GUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref>;

// Where this program's own messages go: the standard error it was given.
FILE* messages = stderr;

// A handler started from here (a file manager, a browser) inherits the standard streams and may
// stay open long after this program ends; the caller, reading this program's output to its
// end, would wait for the handler to close. So the handler gets the null device, and this
// program keeps a copy of its standard error that no handler inherits.
void keep_handlers_off_our_streams() {
  const int own = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (own >= 0) {
    if (FILE* copy = ::fdopen(own, "w")) {
      messages = copy;
    } else {
      ::close(own);
    }
  }
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  ::close(null);
}

int report(GError* error, std::string_view what) {
  std::fprintf(messages, "bw-open: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               error != nullptr ? error->message : "failed");
  g_clear_error(&error);
  return 1;
}

int open_uri(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) return report(error, uri);
  return 0;
}

bool show_in_file_manager(const char* uri) {
  GError* error = nullptr;
  const GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  const char* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

int reveal(const char* path) {
  const GPtr<GFile> item(g_file_new_for_path(path));
  const OwnedText uri(g_file_get_uri(item.get()));
  if (show_in_file_manager(uri.get())) return 0;
  const GPtr<GFile> parent(g_file_get_parent(item.get()));
  const OwnedText folder(g_file_get_uri(parent ? parent.get() : item.get()));
  return open_uri(folder.get());
}

}  // namespace

int main(int argc, char** argv) {
  keep_handlers_off_our_streams();
  if (argc == 3 && std::string_view(argv[1]) == "-R") return reveal(argv[2]);
  if (argc == 2 && std::string_view(argv[1]) != "-R") return open_uri(argv[1]);
  std::fputs("usage: bw-open -R PATH | bw-open URL\n", messages);
  return 2;
}
