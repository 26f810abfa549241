// The floor of the application's start-up: a GTK window holding one web view that shows a
// one-line page, made with the same minimal steps as the application's shell (the default web
// context, a custom scheme serving the page, the same window size, automation on
// --automation under the same browser name) and nothing else: no menus, no bridge, no
// commands, no compiled-in assets.
//
//     bw-bare-window [--automation]

#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/startup_trace.hpp"

namespace {

constexpr char kScheme[] = "bare";
constexpr char kPage[] = "<!doctype html><title>Bare window</title><p>A bare window.</p>";
// The application's window size and the name its automation reports, so the same harness
// drives both.
constexpr int kWidth = 960;
constexpr int kHeight = 720;
constexpr char kBrowserName[] = "brackenwolde";

WebKitWebView* g_view = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer) {
  bw::mark_startup("asset", "/index.html");
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, sizeof kPage - 1);
  webkit_uri_scheme_response_set_content_type(reply, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
}

WebKitWebView* give_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kBrowserName);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(give_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bw::mark_startup("main");
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    automation = automation || std::strcmp(argv[i], "--automation") == 0;
  gtk_init(&argc, &argv);
  bw::mark_startup("display");

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kScheme);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "is-controlled-by-automation", automation ? TRUE : FALSE,
                                        nullptr));
  bw::mark_startup("web-view");
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  webkit_web_view_load_uri(g_view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  bw::mark_startup("shown");
  g_idle_add(
      +[](gpointer) -> gboolean {
        bw::mark_startup("loop");
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  return 0;
}
