#pragma once
// Feedback to the product's service: one JSON POST to "/v1/feedback" under the service's base
// address, answered with an acknowledgement that the page words its confirmation by.

#include <expected>
#include <string>
#include <string_view>

#include "error/engine_error.hpp"
#include "platform/https_client.hpp"

namespace bw {

// The request body's values; the body also carries the fixed "os".
struct FeedbackRequest {
  std::string app_version;
  std::string email;
  std::string kind;
  std::string message;
};

struct FeedbackAck {
  std::string id;
  bool emailed = false;

  bool operator==(const FeedbackAck&) const = default;
};

// BRACKENWOLDE_API_URL exactly as set when it is valid text and not blank; otherwise the
// built-in address the build was configured with.
std::string api_base_url();

// The body: compact JSON, keys in alphabetical order.
std::string feedback_request_json(const FeedbackRequest& request);

// The service's acknowledgement, strictly: both keys required, others ignored, nothing but
// white space after the object. Fails with the JSON reader's message.
std::expected<FeedbackAck, std::string> parse_feedback_ack(std::string_view body);

// The reply to the page: {"id":...,"emailed":...}.
std::string feedback_ack_json(const FeedbackAck& ack);

// The error text for a reply whose status is not 2xx: the body's text `error`, else its text
// `message`, else "HTTP <code> <reason>: <body>".
std::string feedback_failure_text(long status, std::string_view body);

// Sends through a fresh client with the 30-second limit.
std::expected<FeedbackAck, EngineError> submit_feedback(const FeedbackRequest& request);

// Sends through the given client (one call; the client is used up).
std::expected<FeedbackAck, EngineError> submit_feedback_with(HttpsClient& client,
                                                             const FeedbackRequest& request);

}  // namespace bw
