// The window shell with the real page and a fixture command handler, for driving the shell
// before (and independently of) the application's commands.
#include <nlohmann/json.hpp>

#include "config/app_context.hpp"
#include "shell/dialog_facility.hpp"
#include "shell/process_facility.hpp"
#include "shell/shell_app.hpp"
#include "shell/updater_facility.hpp"
#include "startup/help_menu.hpp"

// The process exit code comes from the shell's run loop, or is 1 when the shell cannot be built.
int main() {
  using namespace bw;
  // The version is copied out of the context here because the context is moved into build below;
  // the invoke handler captures this copy instead.
  AppContext context = build_app_context();
  std::string version(context.config.version);
  // On Linux, /proc/self/exe names the running executable, so the updater settings describe this
  // binary.
  UpdaterSettings updater = updater_settings(context.config, "/proc/self/exe");
  ShellBuilder builder;
  builder.facility("dialog", make_dialog_facility)
      .facility("process", make_process_facility)
      .facility("updater",
                [updater](ShellServices& shell) { return make_updater_facility(shell, updater); })
      .menu_event_handler(handle_menu_event)
      .setup([](AppHandle& app) { return install_help_menu(app, [] {}); })
      .invoke_handler([version](InvokeCall call) {
        // The version is dumped as a JSON string literal, so the caller receives it quoted.
        if (call.name == "get_app_version") {
          call.reply->resolve(nlohmann::json(version).dump());
        } else if (call.name == "fixture_echo") {
          // The echo hands back the payload text unchanged; std::get throws
          // std::bad_variant_access if the payload is not a JsonPayload.
          call.reply->resolve(std::get<JsonPayload>(call.payload).text);
        } else {
          // Any other command name is rejected, and the rejection names the command.
          call.reply->reject("Command " + call.name + " not found");
        }
      });
  auto app = builder.build(std::move(context), shell_options_from_command_line());
  if (!app) {
    // A failed build carries an error string, which is printed before exiting with 1.
    std::fprintf(stderr, "error while running Brackenwolde: %s\n", app.error().c_str());
    return 1;
  }
  return (*app)->run();
}
