#pragma once

#include <string_view>

#include "commands/command_context.hpp"
#include "commands/command_table.hpp"

namespace bw {

// The application's version, as get_app_version replies it.
inline constexpr std::string_view kAppVersion = "0.2.4";

CommandResult get_app_version_command(const CommandContext& context, NoArgs args);

}  // namespace bw
