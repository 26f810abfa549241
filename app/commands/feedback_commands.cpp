/*
 * Turns the page's submit_feedback call into a request to the feedback service.
 * decode_submit_feedback reads three text fields, and submit_feedback_command adds the app
 * version, sends the request, and replies with the acknowledgement as JSON or with the failure's
 * message.
 */
#include "commands/feedback_commands.hpp"

#include <utility>

#include "commands/pass_error.hpp"
#include "commands/system_commands.hpp"
#include "feedback/feedback.hpp"

namespace bw {

std::expected<SubmitFeedbackArgs, std::string> decode_submit_feedback(const CommandArgs& args) {
  SubmitFeedbackArgs decoded;
  auto kind = args.string("kind");
  // Fields are read in order, and the first one that fails ends decoding with its own error, so
  // later fields are never read.
  if (!kind) return pass_error(kind);
  decoded.kind = std::move(*kind);
  auto email = args.string("email");
  if (!email) return pass_error(email);
  decoded.email = std::move(*email);
  auto message = args.string("message");
  if (!message) return pass_error(message);
  decoded.message = std::move(*message);
  return decoded;
}

CommandResult submit_feedback_command(const CommandContext&, SubmitFeedbackArgs args) {
  const FeedbackRequest request{std::string(kAppVersion), std::move(args.email),
                                std::move(args.kind), std::move(args.message)};
  auto ack = submit_feedback(request);
  // A failed send is answered with the error's message text, not with JSON.
  if (!ack) return std::unexpected(ack.error().message());
  return feedback_ack_json(*ack);
}

}  // namespace bw
