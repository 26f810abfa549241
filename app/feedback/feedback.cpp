/*
 * Sends user feedback to the service and turns the reply into an acknowledgement or an error text.
 * submit_feedback creates a client with a 30-second limit and hands it to submit_feedback_with.
 * That function joins api_base_url with the fixed path, posts feedback_request_json, and decodes
 * the reply body lossily. It parses a 2xx body strictly through read_ack and words any other
 * status through feedback_failure_text. feedback_ack_json writes the acknowledgement back for the
 * page in the same compact form.
 */
#include "feedback/feedback.hpp"

#include <cstdlib>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "settings/json_reader.hpp"
#include "storage/json_file.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr std::chrono::seconds kRequestLimit{30};
// An acknowledgement is a few dozen bytes; a reply past this is refused, not read on.
constexpr std::size_t kReplyLimit = std::size_t{1} << 20;
constexpr std::string_view kFeedbackPath = "/v1/feedback";

std::string compact(const nlohmann::ordered_json& value) {
  // An indent of -1 gives one line with no added white space, ensure_ascii false keeps non-ASCII
  // characters as UTF-8, and the replace handler substitutes invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Walks the keys in order, reads only "id" and "emailed", and skips all others. For example,
// {"id":"a","emailed":true,"x":1} gives {a, true}, while {"id":"a"} fails with "missing field
// `emailed`".
JsonResult<FeedbackAck> read_ack(std::string_view body) {
  auto doc = read_json_document(body);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const JsonValue& object = doc->root;
  // A root that is not an object, such as an array or a bare string, fails with a wrong-type error
  // that names the struct.
  if (object.kind != JsonKind::object) {
    return std::unexpected(json_wrong_type(*doc, object, "struct FeedbackAck"));
  }
  FeedbackAck ack;
  bool seen_id = false;
  bool seen_emailed = false;
  // keys[i] and elements[i] are read as a pair: the name and the value of the same member.
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    const JsonKey& key = object.keys[i];
    const bool is_id = key.name == "id";
    if (!is_id && key.name != "emailed") continue;
    bool& seen = is_id ? seen_id : seen_emailed;
    // A repeated "id" or "emailed" fails at the end of its second key, even when both values
    // agree.
    if (seen) {
      return std::unexpected(
          json_error_at(*doc, key.end, fmt::format("duplicate field `{}`", key.name)));
    }
    seen = true;
    if (is_id) {
      auto id = read_text_value(*doc, object.elements[i]);
      if (!id) return std::unexpected(std::move(id.error()));
      ack.id = std::move(*id);
    } else {
      auto emailed = read_bool_value(*doc, object.elements[i]);
      if (!emailed) return std::unexpected(std::move(emailed.error()));
      ack.emailed = *emailed;
    }
  }
  // id is checked first, so an empty object reports only the missing id.
  if (!seen_id) return std::unexpected(json_error_at(*doc, object.end, "missing field `id`"));
  if (!seen_emailed)
    return std::unexpected(json_error_at(*doc, object.end, "missing field `emailed`"));
  return ack;
}

}  // namespace

std::string api_base_url() {
  const char* value = std::getenv("BRACKENWOLDE_API_URL");
  if (value != nullptr) {
    const std::string_view text(value);
    // Text that is not valid UTF-8 or is blank falls back to the built-in address. Any other value
    // is returned untrimmed, so surrounding spaces stay in the URL.
    if (is_valid_utf8(text) && !trim_space(text).empty()) return std::string(text);
  }
  return BW_FEEDBACK_API_BASE_URL;
}

std::string feedback_request_json(const FeedbackRequest& request) {
  // ordered_json writes keys in insertion order, so the order of these assignments is the order of
  // the body's keys.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["app_version"] = request.app_version;
  body["email"] = request.email;
  body["kind"] = request.kind;
  body["message"] = request.message;
  body["os"] = "macos";
  return compact(body);
}

std::expected<FeedbackAck, std::string> parse_feedback_ack(std::string_view body) {
  auto ack = read_ack(body);
  // Only the reader's message text is passed on.
  if (!ack) return std::unexpected(std::move(ack.error().message));
  return std::move(*ack);
}

std::string feedback_ack_json(const FeedbackAck& ack) {
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["id"] = ack.id;
  reply["emailed"] = ack.emailed;
  return compact(reply);
}

std::string feedback_failure_text(long status, std::string_view body) {
  // A body that is not strict JSON, not an object, or has neither key as a string falls through to
  // the HTTP wording.
  const std::optional<nlohmann::ordered_json> parsed = parse_json_strict(body);
  if (parsed && parsed->is_object()) {
    // "error" is checked before "message". For example, {"error":42,"message":"x"} gives "x",
    // because a non-string "error" is skipped.
    for (const char* key : {"error", "message"}) {
      const auto found = parsed->find(key);
      if (found != parsed->end() && found->is_string()) return found->get<std::string>();
    }
  }
  // The status is printed with http_reason_phrase's text, or "<unknown status code>" when that
  // text is empty, followed by the body.
  const std::string_view phrase = http_reason_phrase(status);
  return fmt::format("HTTP {} {}: {}", status, phrase.empty() ? "<unknown status code>" : phrase,
                     body);
}

std::expected<FeedbackAck, EngineError> submit_feedback(const FeedbackRequest& request) {
  auto client = HttpsClient::create(kRequestLimit);
  // When no client can be created, the call fails before any request is sent.
  if (!client) return std::unexpected(EngineError::other(std::move(client.error())));
  return submit_feedback_with(*client, request);
}

std::expected<FeedbackAck, EngineError> submit_feedback_with(HttpsClient& client,
                                                             const FeedbackRequest& request) {
  // Joined as plain text: a base address that ends in "/" gives "//v1/feedback".
  const std::string url = api_base_url() + std::string(kFeedbackPath);
  // kReplyLimit caps how much of the reply is accepted.
  auto response = client.post_json(url, feedback_request_json(request), kReplyLimit);
  if (!response) return std::unexpected(EngineError::other(std::move(response.error())));
  // The lossy decode means bytes that are not valid UTF-8 stop neither the JSON reader nor the
  // error texts below.
  const std::string body = lossy_utf8(response->body);
  if (response->status >= 200 && response->status <= 299) {
    auto ack = parse_feedback_ack(body);
    if (!ack) {
      // The whole body follows the reader's message, so the error shows what the service actually
      // sent.
      return std::unexpected(
          EngineError::other(fmt::format("bad json: {}; body={}", ack.error(), body)));
    }
    return std::move(*ack);
  }
  return std::unexpected(EngineError::other(feedback_failure_text(response->status, body)));
}

}  // namespace bw
