/*
 * Answers the page's system commands: app version, startup volumes, Trash access and emptying,
 * opening Full Disk Access settings, revealing a path, and rendering a file icon. The two path
 * commands go through place_to_show. Given an item id, it acts only on the path the state records
 * for that item. Void results become {"ok":true}, and failures become their message text.
 */
#include "commands/system_commands.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <utility>

#include "commands/pass_error.hpp"
#include "commands/replies.hpp"
#include "runtime/task_failure.hpp"
#include "state/selection.hpp"
#include "system/file_icon.hpp"
#include "system/finder.hpp"
#include "system/startup_volume.hpp"
#include "system/trash_access.hpp"
#include "system/trash_emptying.hpp"

namespace bw {
namespace {

// A void success has no value to send, so it is answered as {"ok":true}.
CommandResult reply_done(std::expected<void, EngineError> done) {
  if (!done) return std::unexpected(done.error().message());
  return serialize_ok(true);
}

// The bytes to act on: with an item id, the exact path of that item which the page shows as
// `path`; without one, the path as sent. None when the item is gone or shows no such path.
std::optional<std::filesystem::path> place_to_show(const CommandContext& context,
                                                   const std::string& path,
                                                   const std::optional<std::string>& item_id) {
  // Without an item id, the sent path is used exactly as sent.
  if (!item_id) return std::filesystem::path(path);
  // With an id, the path comes from the item's state. A missing item or a path that does not match
  // gives none, and each caller refuses that with its own text.
  return item_path_shown_as(*context.state, *item_id, path);
}

}  // namespace

CommandResult get_app_version_command(const CommandContext&, NoArgs) {
  // The version goes out as a single JSON string, not an object.
  return compact_json(nlohmann::ordered_json(kAppVersion));
}

CommandResult get_volumes_command(const CommandContext&, NoArgs) {
  return volumes_json(startup_volumes());
}

CommandResult check_trash_access_command(const CommandContext&, NoArgs) {
  return trash_access_json(check_trash_access());
}

std::expected<EmptyTrashArgs, std::string> decode_empty_trash(const CommandArgs& args) {
  auto confirmed = args.boolean("confirmed");
  // A value that fails to read as a boolean ends decoding with its error. A false value still
  // reaches empty_trash.
  if (!confirmed) return pass_error(confirmed);
  return EmptyTrashArgs{*confirmed};
}

CommandResult empty_trash_command(const CommandContext& context, EmptyTrashArgs args) {
  auto result = empty_trash(*context.state->jobs, args.confirmed);
  if (!result) return std::unexpected(result.error().message());
  return serialize_clean_result(*result);
}

CommandResult open_full_disk_access_settings_command(const CommandContext&, NoArgs) {
  return reply_done(open_full_disk_access_settings());
}

std::expected<RevealPathArgs, std::string> decode_reveal_path(const CommandArgs& args) {
  auto path = args.string("path");
  if (!path) return pass_error(path);
  auto item_id = args.optional_string("itemId");
  if (!item_id) return pass_error(item_id);
  return RevealPathArgs{std::move(*path), std::move(*item_id)};
}

CommandResult reveal_path_command(const CommandContext& context, RevealPathArgs args) {
  const auto place = place_to_show(context, args.path, args.item_id);
  // A gone item is refused before the file manager is asked for anything.
  if (!place) return std::unexpected(std::string(kRevealGoneText));
  return reply_done(reveal_path(*place));
}

std::expected<GetNativeFileIconArgs, std::string> decode_get_native_file_icon(
    const CommandArgs& args) {
  auto path = args.string("path");
  if (!path) return pass_error(path);
  auto size = args.optional_u32("size");
  // An absent size stays empty and is passed on as is to the icon renderer.
  if (!size) return pass_error(size);
  auto item_id = args.optional_string("itemId");
  if (!item_id) return pass_error(item_id);
  return GetNativeFileIconArgs{std::move(*path), *size, std::move(*item_id)};
}

CommandResult get_native_file_icon_command(const CommandContext& context,
                                           GetNativeFileIconArgs args) {
  const auto place = place_to_show(context, args.path, args.item_id);
  if (!place) return std::unexpected(std::string(kIconGoneText));
  std::expected<std::string, EngineError> url;
  // Any exception from rendering is caught here. It becomes this command's own reply instead of
  // the dispatcher's generic failure text.
  try {
    url = file_icon_data_url(*place, args.size);
  } catch (...) {
    // The rendering job did not complete: its own text, not the dispatcher's generic one.
    url = std::unexpected(icon_job_failure(describe_current_exception().description));
  }
  if (!url) return std::unexpected(url.error().message());
  // The data URL is sent as one JSON string.
  return compact_json(nlohmann::ordered_json(std::move(*url)));
}

}  // namespace bw
