#include "commands/system_commands.hpp"

#include <nlohmann/json.hpp>

#include "commands/replies.hpp"

namespace bw {

CommandResult get_app_version_command(const CommandContext&, NoArgs) {
  return compact_json(nlohmann::ordered_json(kAppVersion));
}

}  // namespace bw
