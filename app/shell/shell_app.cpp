/*
 * Builds and runs the single GTK window, which holds a WebKit view loading the application's own
 * pages from a custom scheme. ShellBuilder collects facilities, a menu handler, a set-up step and
 * a command handler. Its build initialises GTK and creates ShellAppImpl, which serves as the app,
 * as the handle given to the set-up step and menu handler, and as the services given to
 * facilities. Page calls reach the InvokeRouter through the bridge; menu items run a built-in
 * action first, then the application's handler. run drives the GTK loop; on a restart request it
 * leaves the loop and replaces the process with execve, resuming the loop if that fails.
 */
#include "shell/shell_app.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "process/child_process.hpp"
#include "shell/asset_response.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gtk_menu_bar.hpp"
#include "shell/notification_prompt.hpp"
#include "shell/startup_trace.hpp"
#include "shell/webkit_bridge.hpp"

namespace bw {
namespace {

// serve answers requests for this scheme, and on_decide_policy lets the page go only to addresses
// starting with kOrigin.
constexpr char kScheme[] = "brackenwolde";
constexpr char kOrigin[] = "brackenwolde://localhost/";

// The arguments in /proc are separated by NULs. "prog\0--automation\0" (18 bytes) gives {"prog",
// "--automation"}; after the final NUL, start equals the size, so no empty argument is added.
std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

class ShellAppImpl final : public ShellApp, public AppHandle, public ShellServices {
 public:
  // The command line and executable path are captured now, for a later restart. If the link cannot
  // be read, program_ stays empty and restart does not exec.
  ShellAppImpl(AppContext context, ShellOptions options)
      : context_(std::move(context)),
        options_(options),
        script_hash_(bridge_script_hash()),
        arguments_(own_command_line()) {
    std::error_code error;
    program_ = std::filesystem::read_symlink("/proc/self/exe", error);
  }

  ~ShellAppImpl() override = default;

  void build(std::vector<std::pair<std::string, FacilityFactory>> facilities,
             MenuEventHandler menu_handler, SetupStep setup, CommandHandler commands) {
    menu_handler_ = std::move(menu_handler);
    setup_ = std::move(setup);
    // The router must exist before create_window installs the bridge that calls it.
    router_ = std::make_unique<InvokeRouter>(
        context_.permissions, std::string(context_.config.window.label), std::move(commands));
    create_web_context();
    create_window();
    mark_startup("window");
    install_notification_prompt(GTK_WINDOW(window_));
    // Facilities are made last, so window() already returns the window when a factory runs; each
    // factory gets this object as its ShellServices.
    for (auto& [name, factory] : facilities) router_->add_facility(name, factory(*this));
  }

  int run() override {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    mark_startup("shown");
    // The set-up step runs once the loop is ready and the window is open.
    g_idle_add(
        +[](gpointer self) -> gboolean {
          static_cast<ShellAppImpl*>(self)->run_setup();
          // Removing the source makes the set-up step run only once.
          return G_SOURCE_REMOVE;
        },
        this);
    quit_on_termination_signals();
    gtk_main();
    // Each pass is one restart attempt, since restart returns only when execve did not replace the
    // process. Clearing the flag first means a later plain quit leaves the loop.
    while (std::exchange(restart_requested_, false)) {
      std::string reason = restart();
      // The failure callback is taken out, so a later request must supply its own.
      auto failed = std::exchange(restart_failed_, nullptr);
      // Closed meanwhile: the program ends as Quit ends it.
      if (window_closed_) break;
      // The window is still open: the user stays with the program that runs and is told.
      std::string told = router_->restart_failed(reason);
      // Answers whoever asked for the restart, with the reason and what the facilities undid; then
      // the loop runs again.
      if (failed) failed(std::move(told));
      gtk_main();
    }
    if (emitter_) emitter_->detach();
    return 0;
  }

  // AppHandle
  MenuBar* menu_bar() override { return menu_bar_.get(); }
  EventEmitter& emitter() override { return *emitter_; }

  // ShellServices
  GtkWindow* window() override { return GTK_WINDOW(window_); }
  void request_restart(std::function<void(std::string)> failed) override {
    // Work a restart would cut (a clean, a scan) keeps the program as it is.
    if (auto refused = router_->restart_refused(); !refused.empty()) {
      // A refusal answers at once and leaves the loop running. Facilities are still told, so
      // anything they prepared is undone.
      failed(router_->undo_restart(std::move(refused)));
      return;
    }
    // Quitting the loop hands control back to run, which restarts outside any GTK handler.
    restart_requested_ = true;
    restart_failed_ = std::move(failed);
    gtk_main_quit();
  }
  void run_on_main(std::function<void()> task) override { run_on_main_thread(std::move(task)); }

 private:
  void run_setup() {
    mark_startup("loop");
    // Without a set-up step, only the startup mark is recorded.
    if (!setup_) return;
    auto result = setup_(*this);
    if (!result) {
      // A failed set-up is fatal: the message goes to stderr and the process exits with status 1.
      std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
      std::exit(1);
    }
  }

  // A logout, a closed terminal or a kill ends the program as Quit does, and the tools it
  // started with it. The sources run on the main loop, so the handlers may do anything.
  void quit_on_termination_signals() {
    // One main-loop source per signal; each removes itself after its first delivery.
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(
          signal_number,
          +[](gpointer raw) -> gboolean {
            auto* self = static_cast<ShellAppImpl*>(raw);
            // Started process groups are ended on every signal; only closing the window is guarded
            // against repeats.
            end_started_process_groups();
            // Two signals at once must not close the window twice.
            if (!std::exchange(self->quitting_on_signal_, true)) self->run_default_action("quit");
            return G_SOURCE_REMOVE;
          },
          this);
    }
  }

  // Returns only when the program could not be started, with the reason.
  std::string restart() {
    // This default stands when the path or the arguments could not be read.
    std::string reason = "the program's path is unknown";
    // Facilities are asked again here, since work may have started between the request and the
    // loop's end.
    if (auto refused = router_->restart_refused(); !refused.empty()) {
      reason = std::move(refused);
    } else if (!program_.empty() && !arguments_.empty()) {
      // The tools it started end as they do at Quit: none outlives the program as an orphan.
      end_started_process_groups();
      std::vector<std::string> variables = router_->prepare_restart(arguments_);
      std::vector<char*> envp;
      // The new program inherits the current environment with the facilities' entries appended.
      // The appended strings are locals of this function, so they outlive the execve call.
      for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
      for (auto& variable : variables) envp.push_back(variable.data());
      envp.push_back(nullptr);
      std::vector<char*> argv;
      for (auto& arg : arguments_) argv.push_back(arg.data());
      argv.push_back(nullptr);
      // On success execve does not return; the lines after it run only on failure, with errno
      // giving the reason.
      execve(program_.c_str(), argv.data(), envp.data());
      reason = std::strerror(errno);
    }
    std::fprintf(stderr, "cannot restart: %s\n", reason.c_str());
    return reason;
  }

  void create_web_context() {
    web_context_ = webkit_web_context_get_default();
    // Every request for the scheme is routed to serve on this object.
    webkit_web_context_register_uri_scheme(
        web_context_, kScheme,
        +[](WebKitURISchemeRequest* request, gpointer self) {
          static_cast<ShellAppImpl*>(self)->serve(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // The scheme is registered as secure and CORS-enabled, so WebKit treats its pages as a secure
    // origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
  }

  void create_window() {
    const WindowConfig& config = context_.config.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, std::string(config.title).c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    // GDK_HINT_MIN_SIZE makes GTK read only min_width and min_height from the hints.
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, config.decorated ? TRUE : FALSE);
    gtk_window_set_keep_above(window, config.always_on_top ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar ? TRUE : FALSE);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    set_background(config.background);
    set_icon();
    // Closing the window by any route ends the loop and sets window_closed_. run checks it, so a
    // pending restart attempt is dropped.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<ShellAppImpl*>(self)->window_closed_ = true;
                       gtk_main_quit();
                     }),
                     this);

    menu_bar_ = std::make_unique<GtkMenuBarModel>(
        context_.config.product_name, [this](std::string_view id) { on_menu_item(id); });

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge hands every page call of this window to the router.
    install_bridge(content, [this](InvokeCall call) { router_->route(std::move(call)); });
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, config.javascript_disabled ? FALSE : TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                             "user-content-manager", content, "settings", settings,
                                             "is-controlled-by-automation",
                                             options_.automation ? TRUE : FALSE, nullptr));
    // The view was given these objects at creation, so the local references are released here.
    g_object_unref(content);
    g_object_unref(settings);
    mark_startup("web-view");
    // Colour components arrive as 0–255 and are scaled to 0–1; red 255 gives 1.0.
    GdkRGBA background{config.background.red / 255.0, config.background.green / 255.0,
                       config.background.blue / 255.0, config.background.alpha / 255.0};
    webkit_web_view_set_background_color(web_view_, &background);
    webkit_web_view_set_zoom_level(web_view_, options_.zoom_level);
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(web_view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(web_view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
    // A page's window.close() destroys the GTK window, which runs the destroy handler above.
    g_signal_connect(web_view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       gtk_widget_destroy(static_cast<ShellAppImpl*>(self)->window_);
                     }),
                     this);
    emitter_ = std::make_unique<WebViewEmitter>(web_view_);

    // The menu bar sits above the view in a vertical box; only the view expands.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), menu_bar_->widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    // config.url is appended to kOrigin, so a url of "index.html" loads the origin followed by
    // index.html.
    std::string address = std::string(kOrigin) + std::string(config.url);
    webkit_web_view_load_uri(web_view_, address.c_str());
  }

  void set_background(Rgba colour) {
    GtkCssProvider* provider = gtk_css_provider_new();
    // The menu bar keeps the theme's own colours over the window's background. The theme draws
    // menu separators at a tenth of the text colour, too faint to group the items.
    std::string css = fmt::format(
        "window.bw-main {{ background-color: rgba({},{},{},{:.3f}); }} "
        "window.bw-main menubar {{ background-color: @theme_bg_color; }} "
        "menu separator {{ margin: 4px 0; background-color: alpha(@theme_fg_color, 0.3); }}",
        colour.red, colour.green, colour.blue, colour.alpha / 255.0);
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    // The CSS applies to the whole screen at application priority; the "bw-main" class confines
    // the background rule to this window.
    gtk_style_context_add_class(gtk_widget_get_style_context(window_), "bw-main");
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }

  void set_icon() {
    // The pixels are wrapped without copying, so context_.icon_rgba must keep its storage. They
    // are read as a square of kIconSide RGBA pixels, 4 bytes each, with no row padding.
    GBytes* bytes = g_bytes_new_static(context_.icon_rgba.data(), context_.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSide,
                                                kIconSide, kIconSide * 4);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null path is treated as an empty one throughout.
    mark_startup("asset", path != nullptr ? path : "");
    auto response = serve_asset(context_.assets, context_.config.security, script_hash_,
                                path != nullptr ? path : "", new_style_nonce());
    // When no asset matches the path, the request fails with not-found instead of a response.
    if (!response) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found",
                                  path != nullptr ? path : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The body moves to the heap; the GBytes owns it and deletes it through its free function when
    // the last reference goes.
    auto* body = new std::vector<std::uint8_t>(std::move(response->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        +[](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(reply, 200, "OK");
    webkit_uri_scheme_response_set_content_type(reply, std::string(response->mime_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (response->content_security_policy) {
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  response->content_security_policy->c_str());
    }
    // Nothing is cached, so every load comes through serve again and gets a fresh style nonce.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  void on_menu_item(std::string_view id) {
    // The built-in action runs first, then the application's handler sees the same id; for quit,
    // the window is already destroyed by then.
    run_default_action(id);
    if (menu_handler_) menu_handler_(*this, id);
  }

  void run_default_action(std::string_view id) {
    GtkWindow* window = GTK_WINDOW(window_);
    // Both ids destroy the window, which ends the loop through the destroy handler.
    if (id == "quit" || id == "close_window") {
      gtk_widget_destroy(window_);
    } else if (id == "hide" || id == "minimize") {
      gtk_window_iconify(window);
    } else if (id == "maximize") {
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
    } else if (id == "fullscreen") {
      GdkWindow* gdk = gtk_widget_get_window(window_);
      // Fullscreen is read from the GDK window's state; before the window is realised there is
      // none, and it counts as not fullscreen.
      bool full = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
      if (full) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
    } else if (id == "about") {
      gtk_show_about_dialog(window, "program-name",
                            std::string(context_.config.product_name).c_str(), "version",
                            std::string(context_.config.version).c_str(), "comments",
                            std::string(context_.package.description).c_str(), nullptr);
    } else {
      // Editing items map to WebKit's editing commands. An id matching no branch, such as one
      // added through append_item, has no built-in action.
      static constexpr std::pair<std::string_view, const char*> kEditing[] = {
          {"undo", WEBKIT_EDITING_COMMAND_UNDO},
          {"redo", WEBKIT_EDITING_COMMAND_REDO},
          {"cut", WEBKIT_EDITING_COMMAND_CUT},
          {"copy", WEBKIT_EDITING_COMMAND_COPY},
          {"paste", WEBKIT_EDITING_COMMAND_PASTE},
          {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
      };
      for (auto [name, command] : kEditing) {
        if (id == name) webkit_web_view_execute_editing_command(web_view_, command);
      }
    }
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    // Responses are left to WebKit's default handling; only navigations and new windows are
    // checked.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The page shows only the application's own assets; nothing else is ever loaded.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr ||
        !std::string_view(uri).starts_with(kOrigin)) {
      // Ignoring and returning TRUE ends the decision here; returning FALSE below lets WebKit's
      // default allow a same-origin navigation.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer) {
    // Every permission request from the page is denied outright.
    webkit_permission_request_deny(request);
    return TRUE;
  }

  // alert() and confirm() open native dialogs; prompts keep WebKit's own.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    auto* shell = static_cast<ShellAppImpl*>(self);
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(shell->window_), GTK_DIALOG_MODAL,
                                            confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                            webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), std::string(shell->context_.config.product_name).c_str());
    // gtk_dialog_run blocks in a nested loop until the user answers, so WebKit has the result
    // before this handler returns.
    gint answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    // Only OK confirms; Cancel or closing the dialog counts as no.
    if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, answer == GTK_RESPONSE_OK);
    return TRUE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    // An automation session sees the automation browser name and the package version.
    webkit_application_info_set_name(info, std::string(kAutomationBrowserName).c_str());
    auto version = static_cast<ShellAppImpl*>(self)->context_.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                        static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Automation receives the existing view instead of a new one, so the window keeps its single
    // view.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                       return static_cast<ShellAppImpl*>(shell)->web_view_;
                     }),
                     self);
  }

  AppContext context_;
  ShellOptions options_;
  std::string script_hash_;
  std::vector<std::string> arguments_;
  std::filesystem::path program_;
  MenuEventHandler menu_handler_;
  SetupStep setup_;
  std::unique_ptr<InvokeRouter> router_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::unique_ptr<GtkMenuBarModel> menu_bar_;
  std::unique_ptr<WebViewEmitter> emitter_;
  bool restart_requested_ = false;
  std::function<void(std::string)> restart_failed_;
  bool window_closed_ = false;
  bool quitting_on_signal_ = false;
};

}  // namespace

ShellBuilder& ShellBuilder::facility(std::string name, FacilityFactory factory) {
  facilities_.emplace_back(std::move(name), std::move(factory));
  return *this;
}

ShellBuilder& ShellBuilder::menu_event_handler(MenuEventHandler handler) {
  menu_handler_ = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

std::expected<std::unique_ptr<ShellApp>, std::string> ShellBuilder::build(AppContext context,
                                                                          ShellOptions options) {
  // This check comes before GTK is initialised, so a missing handler fails without opening the
  // display.
  if (!invoke_handler_) return std::unexpected("no command handler was registered");
  // gtk_init_check reports failure instead of exiting, so a missing display becomes an error text.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("cannot open the display (is DISPLAY set?)");
  }
  mark_startup("display");
  auto app = std::make_unique<ShellAppImpl>(std::move(context), options);
  app->build(std::move(facilities_), std::move(menu_handler_), std::move(setup_),
             std::move(invoke_handler_));
  return app;
}

ShellOptions shell_options_from_command_line() {
  ShellOptions options;
  // Flags match anywhere on the line, including argv[0]; every other argument is ignored.
  for (const auto& arg : own_command_line()) {
    if (arg == "--automation") options.automation = true;
    if (arg == "--version") options.print_version = true;
  }
  return options;
}

}  // namespace bw
