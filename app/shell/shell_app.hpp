#pragma once
// The window shell: one GTK window holding the web view that shows the page from the
// application's own URI scheme, a default menu bar, the bridge to the page and the shell
// facilities. Built from a builder, then run; the event loop owns the main thread.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "platform/shell_bridge.hpp"
#include "shell/invoke_router.hpp"

typedef struct _GtkWindow GtkWindow;

namespace bw {

// The menus of the menu bar, by item and submenu id.
class MenuBar {
 public:
  // A submenu as the implementation knows it.
  class Submenu {
   public:
    virtual ~Submenu() = default;
  };
  virtual ~MenuBar() = default;
  // The submenu with this id; nullptr when there is none or the id names a plain item.
  virtual Submenu* find_submenu(std::string_view id) = 0;
  virtual std::expected<void, std::string> append_item(Submenu& submenu, std::string id,
                                                       std::string label) = 0;
  virtual std::expected<void, std::string> append_separator(Submenu& submenu) = 0;
  virtual std::expected<void, std::string> set_as_help_menu(Submenu& submenu) = 0;
};

// The id of the default menu bar's Help submenu.
inline constexpr std::string_view kHelpSubmenuId = "help";

// What the set-up step and the menu-event handler are given.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // nullptr when the window has no menu bar.
  virtual MenuBar* menu_bar() = 0;
  virtual EventEmitter& emitter() = 0;
};

// What a facility may use of the shell. Main thread only, except `emitter` and `run_on_main`.
class ShellServices {
 public:
  virtual ~ShellServices() = default;
  virtual GtkWindow* window() = 0;
  virtual EventEmitter& emitter() = 0;
  // Ends the event loop; the program is then started again in place of this process. When it
  // cannot be, the facilities undo what they did for it, the loop runs on with the window, and
  // `failed` is called on the main thread with what the user is told.
  virtual void request_restart(std::function<void(std::string)> failed) = 0;
  virtual void run_on_main(std::function<void()> task) = 0;
};

using FacilityFactory = std::function<std::unique_ptr<ShellFacility>(ShellServices&)>;
using MenuEventHandler = std::function<void(AppHandle&, std::string_view item_id)>;
using SetupStep = std::function<std::expected<void, std::string>(AppHandle&)>;

struct ShellOptions {
  // Lets WebKitWebDriver drive the web view (the --automation command-line switch).
  bool automation = false;
  // --version: print the product and version and end, with no window (what the updater asks
  // a new version before it is swapped in).
  bool print_version = false;
  // The web view's zoom level; only a program started for automation sets another.
  double zoom_level = 1.0;
};

// The browser name a WebDriver session must ask for.
inline constexpr std::string_view kAutomationBrowserName = "brackenwolde";

class ShellApp {
 public:
  virtual ~ShellApp() = default;
  // Runs the event loop until the window closes; re-executes the program when a restart was
  // requested (running on when it cannot). Returns the process's exit status.
  virtual int run() = 0;
};

class ShellBuilder {
 public:
  ShellBuilder& facility(std::string name, FacilityFactory factory);
  ShellBuilder& menu_event_handler(MenuEventHandler handler);
  ShellBuilder& setup(SetupStep step);
  ShellBuilder& invoke_handler(CommandHandler handler);

  // Opens the display and creates the window; the text describes a failure.
  std::expected<std::unique_ptr<ShellApp>, std::string> build(AppContext context,
                                                              ShellOptions options);

 private:
  std::vector<std::pair<std::string, FacilityFactory>> facilities_;
  MenuEventHandler menu_handler_;
  SetupStep setup_;
  CommandHandler invoke_handler_;
};

// The shell options given on this process's command line.
ShellOptions shell_options_from_command_line();

}  // namespace bw
