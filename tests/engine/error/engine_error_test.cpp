/*
 * Checks the engine's error values: the fixed message each kind gives, how engine_error_message
 * turns that message into a JSON string, how bytes that are not UTF-8 are replaced in the message
 * while the error keeps the original bytes, and that the kind and carried values are kept and take
 * part in equality.
 */
#include "error/engine_error.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <string>
#include <vector>

namespace bw {
namespace {

TEST(EngineError, EveryKindHasItsFixedMessage) {
  struct Case {
    EngineError error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {EngineError::job_running(), "another job is already running"},
      {EngineError::job_not_found("abc"), "job not found: abc"},
      {EngineError::token_invalid(), "confirm token invalid or expired"},
      {EngineError::token_mismatch(), "confirm token does not match selection"},
      {EngineError::path_denied("/System"), "path is denied by safety policy: /System"},
      {EngineError::item_not_found("f00d"), "item not found: f00d"},
      {EngineError::unsupported_mode("shred"), "unsupported clean mode: shred"},
      {EngineError::io_errno(ENOENT), "io error: No such file or directory (os error 2)"},
      {EngineError::io(std::make_error_code(std::errc::permission_denied)),
       "io error: Permission denied (os error 13)"},
      {EngineError::other("This category is disabled in Scan scope"),
       "This category is disabled in Scan scope"},
      {EngineError::other(""), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(EngineError, ReplyIsTheMessageAsAJsonString) {
  const nlohmann::json reply = engine_error_message(EngineError::path_denied("/System"));
  ASSERT_TRUE(reply.is_string());
  EXPECT_EQ(reply.get<std::string>(), "path is denied by safety policy: /System");
  // dump() escapes the inner quotes, so the reply stays one well-formed JSON string.
  EXPECT_EQ(engine_error_message(EngineError::other("say \"no\"")).dump(), R"("say \"no\"")");
}

TEST(EngineError, ATextThatIsNotUtf8LeavesAsLossyUtf8AndWritesAsJson) {
  const EngineError error = EngineError::path_denied("/Users/a/caf\xE9");
  EXPECT_EQ(error.text(), "/Users/a/caf\xE9");  // the real bytes stay with the error
  // The lone byte 0xE9 is not valid UTF-8, so the message puts the replacement character EF BF BD
  // in its place.
  EXPECT_EQ(error.message(), "path is denied by safety policy: /Users/a/caf\xEF\xBF\xBD");
  const nlohmann::json reply = engine_error_message(error);
  EXPECT_EQ(reply.dump(), "\"path is denied by safety policy: /Users/a/caf\xEF\xBF\xBD\"");
  EXPECT_EQ(engine_error_message(EngineError::item_not_found("\xFF")).dump(),
            "\"item not found: \xEF\xBF\xBD\"");
}

TEST(EngineError, KindAndCarriedValuesAreKept) {
  const EngineError error = EngineError::job_not_found("j-1");
  EXPECT_EQ(error.kind(), EngineErrorKind::JobNotFound);
  EXPECT_EQ(error.text(), "j-1");
  EXPECT_EQ(EngineError::io_errno(EACCES).io_error().value(), EACCES);
  // Errors differ when their carried text differs under the same kind, and also when the text is
  // the same under different kinds.
  EXPECT_NE(EngineError::job_not_found("a"), EngineError::job_not_found("b"));
  EXPECT_NE(EngineError::item_not_found("a"), EngineError::job_not_found("a"));
}

}  // namespace
}  // namespace bw
