/*
 * Sends each page call to one of two places. Names starting with "plugin:" go to a named facility
 * after a check against the window's permission table; all other names go to the application's
 * command handler. Restart notices are passed to every registered facility.
 */
#include "shell/invoke_router.hpp"

#include <fmt/format.h>

namespace bw {

void InvokeRouter::add_facility(std::string name, std::unique_ptr<ShellFacility> facility) {
  // A second facility under the same name replaces the first.
  facilities_[std::move(name)] = std::move(facility);
}

std::string InvokeRouter::restart_failed(std::string_view reason) {
  return undo_restart(fmt::format("the program could not be started again: {}", reason));
}

std::string InvokeRouter::undo_restart(std::string told) {
  for (auto& [name, facility] : facilities_) {
    // Every facility is asked, in name order, and each non-empty note is appended after "; ". A
    // reason plus two undoing facilities gives three parts.
    if (auto undone = facility->restart_failed(); !undone.empty()) told += "; " + undone;
  }
  return told;
}

std::string InvokeRouter::restart_refused() {
  for (auto& [name, facility] : facilities_) {
    // Stops at the first facility, in name order, that objects; later ones are not asked.
    if (auto refused = facility->restart_refused(); !refused.empty()) return refused;
  }
  return {};
}

std::vector<std::string> InvokeRouter::prepare_restart(std::span<const std::string> command_line) {
  std::vector<std::string> variables;
  for (auto& [name, facility] : facilities_) {
    auto more = facility->prepare_restart(command_line);
    variables.insert(variables.end(), more.begin(), more.end());
  }
  return variables;
}

std::string facility_refused_message(std::string_view call, std::string_view window_label) {
  return fmt::format("{} not allowed on window \"{}\": it is not in the permission table", call,
                     window_label);
}

void InvokeRouter::route(InvokeCall call) {
  // Names without the prefix never reach the permission table.
  if (!call.name.starts_with("plugin:")) {
    commands_(std::move(call));
    return;
  }
  if (!permissions_.allows(window_label_, call.name)) {
    call.reply->reject(facility_refused_message(call.name, window_label_));
    return;
  }
  auto parsed = parse_facility_call(call.name);
  auto facility = facilities_.find(parsed->facility);
  if (facility == facilities_.end()) {
    call.reply->reject(command_not_found_message(call.name));
    return;
  }
  // Facilities take JSON only, so a raw byte payload is refused here rather than passed on.
  const auto* json = std::get_if<JsonPayload>(&call.payload);
  if (json == nullptr) {
    call.reply->reject(fmt::format("{} takes JSON arguments, not raw bytes", call.name));
    return;
  }
  facility->second->call(parsed->operation, *json, std::move(call.reply));
}

}  // namespace bw
