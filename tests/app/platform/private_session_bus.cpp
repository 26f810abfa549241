/*
 * Starts a private dbus-daemon on a socket inside a temporary folder and captures the address it
 * prints, and serves the org.freedesktop.Notifications Notify method on that bus from a thread
 * with its own GLib main context. PrivateSessionBus spawns the daemon in its constructor and
 * signals and reaps it in its destructor. FakeNotificationService's constructor starts a thread
 * running serve and blocks until serve sets ready_ or failed_. After that, each Notify call
 * reaches handle_method, which passes the app name, summary and body to record, and wait_for lets
 * the test block until enough have arrived. The flags, the loop pointer and the recorded list are
 * all guarded by mutex_ and signalled through changed_.
 */
#include "app/platform/private_session_bus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// Passed to posix_spawnp so the daemon inherits the test's environment.
extern char** environ;

namespace bw::testing {
namespace {

// The argument list is app name, replaces id, icon, summary, body, actions, hints and timeout,
// with an id returned; the g_variant_get format in handle_method must stay in step with it.
constexpr const char* kServiceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// The first line the daemon prints (its address), waiting at most 10 seconds.
std::string read_address_line(int fd) {
  std::string line;
  char c = 0;
  // Reads one byte at a time so nothing past the newline is taken from the pipe.
  while (line.empty() || line.back() != '\n') {
    pollfd ready{fd, POLLIN, 0};
    // Each byte gets its own 10 s poll. A timeout, a poll error, EOF or a failed read all return
    // an empty string, which the constructor reports as a failure.
    if (::poll(&ready, 1, 10'000) <= 0 || ::read(fd, &c, 1) != 1) return {};
    line.push_back(c);
  }
  // Drops the newline so the text can be passed straight to
  // g_dbus_connection_new_for_address_sync.
  line.pop_back();
  return line;
}

// GDBus calls this on the service thread's context for calls on the registered object; `service`
// is the `this` given at registration, and the unnamed arguments are not used.
void handle_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer service) {
  if (std::strcmp(method, "Notify") != 0) return;
  const gchar* app_name = nullptr;
  guint32 replaces = 0;
  const gchar* icon = nullptr;
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  GVariant* actions = nullptr;
  GVariant* hints = nullptr;
  gint32 timeout = 0;
  // The & forms borrow strings that live inside `parameters` only for this call, so they are
  // copied into std::string by record; the @ forms return new references, released below.
  g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &icon, &summary, &body,
                &actions, &hints, &timeout);
  static_cast<FakeNotificationService*>(service)->record({app_name, summary, body});
  g_variant_unref(actions);
  g_variant_unref(hints);
  // Every call is answered with the id 1.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1U));
}

// Returning G_SOURCE_REMOVE keeps the idle source from running again after the loop is told to
// quit.
gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

// Failures are reported as non-fatal gtest failures, not exceptions, and leave address_ empty.
PrivateSessionBus::PrivateSessionBus() {
  int out[2];
  if (::pipe(out) != 0) ADD_FAILURE() << "pipe";
  // dir_ is a member, so it exists before the body runs and the socket path is inside it.
  const std::string listen = "--address=unix:path=" + (dir_ / "bus").string();
  const char* argv[] = {"dbus-daemon",       "--session",    "--nofork",
                        "--print-address=1", listen.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, so --print-address=1 writes the address into
  // the pipe.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr,
                                     const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawnp returns the error number rather than setting errno, hence strerror(spawned).
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "dbus-daemon could not be started: " << std::strerror(spawned);
  } else {
    address_ = read_address_line(out[0]);
    if (address_.empty()) ADD_FAILURE() << "dbus-daemon printed no address";
  }
  ::close(out[0]);
}

PrivateSessionBus::~PrivateSessionBus() {
  // kill with 0 or a negative pid would signal a process group, so only a positive pid is
  // signalled.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// thread_ is declared last, so the mutex, condition variable and flags that serve uses are built
// before the thread starts.
FakeNotificationService::FakeNotificationService(const std::string& bus_address)
    : thread_([this, bus_address] { serve(bus_address); }) {
  std::unique_lock lock(mutex_);
  // Once this returns, the name is owned or a failure has been recorded, so a Notify sent by the
  // test finds the service.
  changed_.wait(lock, [&] { return ready_ || failed_; });
  if (failed_) ADD_FAILURE() << "the notification service stand-in could not start";
}

FakeNotificationService::~FakeNotificationService() {
  {
    std::lock_guard lock(mutex_);
    // Holding the mutex keeps serve from unreffing the loop between this check and the invoke; if
    // loop_ is already null, the thread is ending on its own and join alone waits for it.
    if (loop_ != nullptr) {
      GMainLoop* loop = static_cast<GMainLoop*>(loop_);
      g_main_context_invoke(g_main_loop_get_context(loop), quit_loop, loop);
    }
  }
  thread_.join();
}

void FakeNotificationService::record(ShownNotification shown) {
  {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(shown));
  }
  // Notified after the lock is released so a woken wait_for does not block on the mutex at once.
  changed_.notify_all();
}

std::vector<ShownNotification> FakeNotificationService::wait_for(std::size_t count,
                                                                 std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  // When the limit passes, the list is returned as it stands, possibly shorter than count; it is
  // copied under the lock.
  changed_.wait_for(lock, limit, [&] { return shown_.size() >= count; });
  return shown_;
}

void FakeNotificationService::serve(std::string bus_address) {
  // A private context pushed as thread default makes the connection's dispatch and the loop run on
  // this thread only.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // Each step runs only if the one before it succeeded, so `error` holds at most the first
  // failure.
  GDBusNodeInfo* node = connection ? g_dbus_node_info_new_for_xml(kServiceXml, &error) : nullptr;
  // Static so the vtable outlives the registration that points to it.
  static const GDBusInterfaceVTable vtable = {handle_method, nullptr, nullptr, {}};
  // interfaces[0] is the only interface in kServiceXml.
  const guint registration =
      node ? g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                               node->interfaces[0], &vtable, this, nullptr, &error)
           : 0;
  GVariant* owned = nullptr;
  if (registration != 0) {
    // 4: do not queue; the name is ours or the call fails.
    owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "RequestName",
                                        g_variant_new("(su)", "org.freedesktop.Notifications", 4U),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
  }
  // The error text is dropped; a failure shows only through failed_.
  g_clear_error(&error);

  // The loop is created even on failure so both outcomes go through one publish-and-cleanup path.
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  {
    std::lock_guard lock(mutex_);
    loop_ = loop;
    if (owned != nullptr) {
      ready_ = true;
    } else {
      failed_ = true;
    }
  }
  changed_.notify_all();
  if (owned != nullptr) {
    g_variant_unref(owned);
    g_main_loop_run(loop);
  }

  {
    // loop_ is cleared under the lock before the unref so the destructor never invokes on a freed
    // loop.
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
  }
  g_main_loop_unref(loop);
  // Teardown runs in reverse order of setup, and the context is popped before it is unreffed.
  if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
  if (node != nullptr) g_dbus_node_info_unref(node);
  if (connection != nullptr) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace bw::testing
