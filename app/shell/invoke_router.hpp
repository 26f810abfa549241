#pragma once
// Where a call from the page goes: "plugin:<facility>|<op>" calls are checked against the
// window's permission table and handed to the facility; every other name is an application
// command for the command handler.

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/permission_table.hpp"
#include "platform/shell_bridge.hpp"

namespace bw {

// One shell facility (dialog, process, updater). `call` runs on the main thread and answers
// through the reply sink, then or later.
class ShellFacility {
 public:
  virtual ~ShellFacility() = default;
  virtual void call(std::string_view operation, const JsonPayload& args,
                    std::shared_ptr<ReplySink> reply) = 0;
  // A restart could not start the program and this one runs on: undo what was done for the
  // program that never started. Gives what was done, for the user, or nothing.
  virtual std::string restart_failed() { return {}; }
  // Why the program may not restart now (work that a restart would cut), or nothing.
  virtual std::string restart_refused() { return {}; }
  // The program is about to be executed again with `command_line`: gives "NAME=value" entries
  // for its environment.
  virtual std::vector<std::string> prepare_restart(std::span<const std::string> command_line) {
    (void)command_line;
    return {};
  }
};

using CommandHandler = std::function<void(InvokeCall)>;

class InvokeRouter {
 public:
  InvokeRouter(PermissionTable permissions, std::string window_label, CommandHandler commands)
      : permissions_(permissions),
        window_label_(std::move(window_label)),
        commands_(std::move(commands)) {}

  void add_facility(std::string name, std::unique_ptr<ShellFacility> facility);

  // Answers the call's reply exactly once, now or later.
  void route(InvokeCall call);

  // Tells every facility that a restart could not start the program (`reason`); gives the
  // text the user is told, with what the facilities undid.
  std::string restart_failed(std::string_view reason);
  // The first facility's reason not to restart now, or nothing.
  std::string restart_refused();
  // Every facility's entries for the environment of the program about to be executed again.
  std::vector<std::string> prepare_restart(std::span<const std::string> command_line);
  // Tells every facility the restart is off (`told` says why); gives `told` with what they undid.
  std::string undo_restart(std::string told);

 private:
  PermissionTable permissions_;
  std::string window_label_;
  CommandHandler commands_;
  std::map<std::string, std::unique_ptr<ShellFacility>, std::less<>> facilities_;
};

// The refusal text of a facility call the permission table does not list.
std::string facility_refused_message(std::string_view call, std::string_view window_label);

}  // namespace bw
