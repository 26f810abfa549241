/*
 * Decodes the page's history and impact requests and answers them from the journal's reply
 * builders. Each decoder reads one optional count and falls back to its default, and each command
 * only passes that count on.
 */
#include "commands/history_commands.hpp"

#include <utility>

#include "commands/pass_error.hpp"

namespace bw {

std::expected<GetHistoryArgs, std::string> decode_get_history(const CommandArgs& args) {
  auto limit = args.optional_u64("limit");
  if (!limit) return pass_error(limit);
  // An absent "limit" becomes kDefaultHistoryLimit. A value that fails to read as an unsigned
  // number has already been refused above.
  return GetHistoryArgs{limit->value_or(kDefaultHistoryLimit)};
}

CommandResult get_history_command(const CommandContext&, GetHistoryArgs args) {
  return history_reply(args.limit);
}

std::expected<GetImpactArgs, std::string> decode_get_impact(const CommandArgs& args) {
  auto recent_limit = args.optional_u64("recentLimit");
  if (!recent_limit) return pass_error(recent_limit);
  return GetImpactArgs{recent_limit->value_or(kDefaultRecentLimit)};
}

CommandResult get_impact_command(const CommandContext&, GetImpactArgs args) {
  return impact_reply(args.recent_limit);
}

// Takes no arguments, so there is no decoder; the reply comes whole from lifetime_stats_reply.
CommandResult get_lifetime_stats_command(const CommandContext&, NoArgs) {
  return lifetime_stats_reply();
}

}  // namespace bw
