#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "history/impact_report.hpp"

namespace bw {

// get_history: the newest entries of the journal.
struct GetHistoryArgs {
  std::uint64_t limit = kDefaultHistoryLimit;
};
std::expected<GetHistoryArgs, std::string> decode_get_history(const CommandArgs& args);
CommandResult get_history_command(const CommandContext& context, GetHistoryArgs args);

// get_impact: the Impact report with its newest cleans.
struct GetImpactArgs {
  std::uint64_t recent_limit = kDefaultRecentLimit;
};
std::expected<GetImpactArgs, std::string> decode_get_impact(const CommandArgs& args);
CommandResult get_impact_command(const CommandContext& context, GetImpactArgs args);

CommandResult get_lifetime_stats_command(const CommandContext& context, NoArgs);

}  // namespace bw
