#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "config/app_version.hpp"

namespace bw {

CommandResult get_app_version_command(const CommandContext& context, NoArgs args);
CommandResult get_volumes_command(const CommandContext& context, NoArgs args);
CommandResult check_trash_access_command(const CommandContext& context, NoArgs args);
CommandResult open_full_disk_access_settings_command(const CommandContext& context, NoArgs args);

// empty_trash: empties the Trash once the user confirmed it.
struct EmptyTrashArgs {
  bool confirmed = false;
};
std::expected<EmptyTrashArgs, std::string> decode_empty_trash(const CommandArgs& args);
CommandResult empty_trash_command(const CommandContext& context, EmptyTrashArgs args);

// reveal_path: shows an item in the file manager.
struct RevealPathArgs {
  std::string path;
  std::optional<std::string> item_id;  // the item the path belongs to, when the page has one
};
std::expected<RevealPathArgs, std::string> decode_reveal_path(const CommandArgs& args);
CommandResult reveal_path_command(const CommandContext& context, RevealPathArgs args);

// get_native_file_icon: the item's icon as a PNG data URL; runs on the blocking pool.
struct GetNativeFileIconArgs {
  std::string path;
  std::optional<std::uint32_t> size;
  std::optional<std::string> item_id;
};
std::expected<GetNativeFileIconArgs, std::string> decode_get_native_file_icon(
    const CommandArgs& args);
CommandResult get_native_file_icon_command(const CommandContext& context,
                                           GetNativeFileIconArgs args);

}  // namespace bw
