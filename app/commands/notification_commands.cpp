/*
 * Answers the page's notification commands. The two permission commands reply with the status as
 * one word through page_permission_word. The test command posts a single notification and replies
 * {"ok":true}. Each passes a failure's text on unchanged.
 */
#include "commands/notification_commands.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "commands/pass_error.hpp"
#include "commands/replies.hpp"
#include "reminders/notification_permission.hpp"
#include "reminders/permission_request.hpp"

namespace bw {
namespace {

CommandResult reply_status(std::expected<NotificationStatus, std::string> status) {
  if (!status) return pass_error(status);
  // The reply is a single JSON string, not an object.
  return compact_json(nlohmann::ordered_json(std::string(page_permission_word(*status))));
}

}  // namespace

CommandResult get_notification_permission_status_command(const CommandContext&, NoArgs) {
  return reply_status(notification_permission_status());
}

CommandResult request_notification_permission_command(const CommandContext& context, NoArgs) {
  // Unlike the status read, the request is handed the shared app state.
  return reply_status(request_authorization_blocking(*context.state));
}

CommandResult test_scan_reminder_command(const CommandContext&, NoArgs) {
  if (auto posted = post_delivery_test_notification(); !posted) {
    // A failed post ends the command with the post's own error text.
    return pass_error(posted);
  }
  return serialize_ok(true);
}

}  // namespace bw
