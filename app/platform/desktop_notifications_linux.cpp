/*
 * Talks to the desktop's notification service over the session bus through a private connection
 * opened for each call. One function asks the bus daemon whether the service is among its running
 * or activatable names; the other sends a Notify call with the content's title and body. Each call
 * connects, makes synchronous requests that wait at most five seconds each, and closes the
 * connection before returning, so nothing is kept between calls.
 */
#include "platform/desktop_notifications_linux.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <string_view>

#include "support/utf8_text.hpp"

namespace bw {
namespace {

// Milliseconds each bus call waits for its reply before it gives up with no reply.
constexpr int kCallTimeoutMs = 5000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectUnref>;

// A connection of our own rather than GIO's shared one, which would end the process when the
// bus goes away and would keep the address it first saw.
Connection connect_session_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // Without a session bus address the caller gets an empty connection, which both public functions
  // answer with false.
  if (address == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  // The error is cleared on success and failure alike; a failed connect leaves `connection` null,
  // so the result is empty.
  g_clear_error(&error);
  return Connection(connection);
}

constexpr char kServiceName[] = "org.freedesktop.Notifications";

// Whether `names`, an (as) reply of the bus, holds the notification service.
bool names_hold_service(GVariant* reply) {
  if (reply == nullptr) return false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  const gchar* name = nullptr;
  // "&s" borrows each name from the reply, so `name` is valid only while `names` and `reply` live;
  // the loop stops at the first match.
  while (!found && g_variant_iter_next(names, "&s", &name)) {
    found = std::string_view(name) == kServiceName;
  }
  g_variant_iter_free(names);
  return found;
}

GVariant* call_bus(GDBusConnection* connection, const char* method) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_clear_error(&error);
  return reply;
}

}  // namespace

bool desktop_notification_service_present() {
  const Connection connection = connect_session_bus();
  if (!connection) return false;
  bool present = false;
  // ListNames finds a running service, and ListActivatableNames finds one the bus can start on
  // demand. A failed call gives a null reply, which counts as not found, and the next method is
  // still tried.
  for (const char* method : {"ListNames", "ListActivatableNames"}) {
    GVariant* reply = call_bus(connection.get(), method);
    present = names_hold_service(reply);
    if (reply != nullptr) g_variant_unref(reply);
    if (present) break;
  }
  // Closed explicitly before the unique_ptr drops its reference.
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  return present;
}

bool show_desktop_notification(const NotificationContent& content) {
  const Connection connection = connect_session_bus();
  if (!connection) return false;

  // GVariant strings must be valid UTF-8.
  const std::string title = lossy_utf8(content.title);
  const std::string body = lossy_utf8(content.body);
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  GVariant* arguments = g_variant_new("(susssasa{sv}i)", "Brackenwolde", 0U, "", title.c_str(),
                                      body.c_str(), nullptr, nullptr, -1);
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection.get(), kServiceName, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "Notify", arguments, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  // Any reply counts as shown; the notification id it carries is not read.
  const bool shown = reply != nullptr;
  if (reply != nullptr) g_variant_unref(reply);
  g_clear_error(&error);
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  return shown;
}

}  // namespace bw
