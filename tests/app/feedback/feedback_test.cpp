/*
 * Tests feedback submission against a local HTTPS fixture server, run as a Python child process,
 * which serves named scenarios under a path prefix and logs each request as a line of JSON. One
 * server is started for the whole suite. Each test points the API base variable at a scenario,
 * sends through either a client trusting the run's root or the built-in roots, and checks the
 * logged request or the error text. Further tests cover the base-address lookup, the failure text
 * built from status and body, and strict parsing of the acknowledgement.
 */
#include "feedback/feedback.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/feedback/https_test_client.hpp"
#include "process/child_process.hpp"
#include "storage/whole_file.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every send uses this request; the escaped quotes and the non-ASCII dash in its message show in
// the logged body how both are encoded.
const FeedbackRequest kRequest{"0.2.4", "ada@example.org", "bug", "It \"crashed\" — twice"};

// The fixture service: a local HTTPS server with a certificate from a root made for the run.
class FeedbackService {
 public:
  FeedbackService() {
    ProcessSpec spec;
    spec.program = "python3";
    spec.args = {FIXTURE_SERVER_PATH, dir_.path().string()};
    spec.stdout_mode = OutputMode::discard;
    spec.stderr_mode = OutputMode::inherit;
    auto child = ChildProcess::spawn(spec);
    // When the server cannot start, construction throws, and the suite setup fails before any test
    // runs.
    if (!child) throw std::runtime_error("cannot start the fixture server");
    server_.emplace(std::move(*child));
    // Readiness, not timing: the server writes its port once it listens.
    for (int attempt = 0; attempt < 600 && !std::filesystem::exists(dir_ / "port"); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Waiting stops after 600 tries of 50 ms, about 30 seconds; if the port file never appears,
    // value() throws here instead of letting tests run with no server.
    port_ = read_whole_file(dir_ / "port").value();
    root_pem_ = read_whole_file(dir_ / "root.pem").value();
  }

  // The scenario becomes the first path segment, so base("created") leads to requests whose path
  // starts with /created.
  std::string base(std::string_view scenario) const {
    return "https://127.0.0.1:" + port_ + "/" + std::string(scenario);
  }
  const std::string& root_pem() const { return root_pem_; }

  // Each call rereads the whole log, so tests use back() for the latest request or compare sizes
  // before and after.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> list;
    std::ifstream log(dir_ / "requests.jsonl");
    for (std::string line; std::getline(log, line);) list.push_back(nlohmann::json::parse(line));
    return list;
  }

 private:
  testing::TempDir dir_;
  std::optional<ChildProcess> server_;  // killed and reaped when the service goes
  std::string port_;
  std::string root_pem_;
};

class FeedbackTest : public ::testing::Test {
 protected:
  // One server serves the whole suite, so its log spans all tests and each test looks only at the
  // latest entry or at growth.
  static void SetUpTestSuite() { service_ = std::make_unique<FeedbackService>(); }
  static void TearDownTestSuite() { service_.reset(); }

  // Sends through a client that trusts the fixture root, to the given base address.
  static std::expected<FeedbackAck, EngineError> send(
      const std::string& base, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // The base variable holds this value only for the duration of this send.
    testing::ScopedEnv url("BRACKENWOLDE_API_URL", base);
    auto client = HttpsClientTestAccess::create_trusting(limit, service_->root_pem());
    // A client that cannot be built is reported as an Other engine error, so callers handle one
    // error type.
    if (!client) return std::unexpected(EngineError::other(client.error()));
    return submit_feedback_with(*client, kRequest);
  }

  static std::unique_ptr<FeedbackService> service_;
  testing::ScopedEnv no_proxy_{"no_proxy", "127.0.0.1"};
  testing::ScopedEnv https_proxy_{"https_proxy", std::nullopt};
};

std::unique_ptr<FeedbackService> FeedbackTest::service_;

TEST_F(FeedbackTest, PostsTheCompactBodyWithOnlyTheJsonTypeAndPassesOnTheTwoKeys) {
  const auto ack = send(service_->base("created"));
  ASSERT_TRUE(ack.has_value()) << ack.error().message();
  EXPECT_EQ(*ack, (FeedbackAck{"fb-123", false}));
  EXPECT_EQ(feedback_ack_json(*ack), R"({"id":"fb-123","emailed":false})");

  // back() is the request this test just sent.
  const nlohmann::json request = service_->requests().back();
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/created/v1/feedback");
  // The body is compact, its keys are in alphabetical order, and os is added beside the four
  // request fields.
  EXPECT_EQ(request["body"], R"({"app_version":"0.2.4","email":"ada@example.org","kind":"bug",)"
                             R"("message":"It \"crashed\" — twice","os":"macos"})");
  std::vector<std::string> names;
  for (const auto& header : request["headers"]) {
    names.push_back(header[0].get<std::string>());
    if (header[0] == "Content-Type") {
      EXPECT_EQ(header[1], "application/json");
    }
  }
  // Exactly these three headers are allowed, in any order.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Host", "Content-Type", "Content-Length"));
}

TEST_F(FeedbackTest, ATrailingSlashInTheBaseAddressIsKept) {
  ASSERT_TRUE(send(service_->base("created") + "/").has_value());
  // The path is joined by plain concatenation, so a trailing slash in the base gives a doubled
  // slash.
  EXPECT_EQ(service_->requests().back()["path"], "/created//v1/feedback");
}

TEST_F(FeedbackTest, FailureTextsFollowTheStatusAndTheBody) {
  // A body that does not parse as the acknowledgement gives the parser message with the body
  // appended. A text error or message field is passed on as it stands. Otherwise the status line
  // and raw body are used, as for the numeric error.
  const struct {
    const char* scenario;
    std::string text;
  } cases[] = {
      {"empty", "bad json: EOF while parsing a value at line 1 column 0; body="},
      {"noemailed", R"(bad json: missing field `emailed` at line 1 column 13; body={"id":"fb-9"})"},
      {"unprocessable", "Message is too long"},
      {"message", "Storage is down"},
      {"numeric", R"(HTTP 500 Internal Server Error: {"error":42})"},
      {"plain", "HTTP 503 Service Unavailable: down for maintenance"},
  };
  for (const auto& c : cases) {
    const auto ack = send(service_->base(c.scenario));
    ASSERT_FALSE(ack.has_value()) << c.scenario;
    EXPECT_EQ(ack.error().kind(), EngineErrorKind::Other) << c.scenario;
    EXPECT_EQ(ack.error().message(), c.text) << c.scenario;
  }
}

TEST_F(FeedbackTest, AReplyPastOneMebibyteIsRefused) {
  // Two scenarios, one named for a size it does not announce, must end with the same refusal text.
  for (const char* scenario : {"oversized", "oversized-unannounced"}) {
    const auto ack = send(service_->base(scenario));
    ASSERT_FALSE(ack.has_value()) << scenario;
    EXPECT_EQ(ack.error().message(), "the server's reply is larger than 1 MiB") << scenario;
  }
}

TEST_F(FeedbackTest, AServerThatNeverAnswersEndsAtTheTimeLimit) {
  // A 300 ms total limit against a server that never replies.
  const auto ack = send(service_->base("silent"), std::chrono::milliseconds(300));
  ASSERT_FALSE(ack.has_value());
  // The limit may strike during the handshake on a busy machine, which the library words apart.
  EXPECT_THAT(ack.error().message(), AnyOf(HasSubstr("timed out"), HasSubstr("timeout")));
}

TEST_F(FeedbackTest, TheBuiltInRootsRefuseTheTestRootsCertificate) {
  testing::ScopedEnv url("BRACKENWOLDE_API_URL", service_->base("created"));
  // The count taken before the call shows that the certificate was refused before any request was
  // sent.
  const std::size_t before = service_->requests().size();
  const auto ack = submit_feedback(kRequest);
  ASSERT_FALSE(ack.has_value());
  EXPECT_THAT(ack.error().message(), StartsWith("SSL certificate problem"));
  EXPECT_EQ(service_->requests().size(), before);  // nothing was sent
}

TEST_F(FeedbackTest, AnAutomationRootIsTrustedBesideTheBuiltInOnesUntilCleared) {
  testing::ScopedEnv url("BRACKENWOLDE_API_URL", service_->base("created"));
  HttpsClient::trust_extra_roots_for_automation(service_->root_pem());
  const auto trusted = submit_feedback(kRequest);
  // The extra roots apply process-wide, so they are cleared before any assertion can end the test
  // and leave them set for later tests.
  HttpsClient::trust_extra_roots_for_automation("");
  ASSERT_TRUE(trusted.has_value()) << trusted.error().message();
  EXPECT_EQ(trusted->id, "fb-123");
  const auto cleared = submit_feedback(kRequest);
  ASSERT_FALSE(cleared.has_value());
  EXPECT_THAT(cleared.error().message(), StartsWith("SSL certificate problem"));
}

TEST_F(FeedbackTest, OnlyHttpsIsSpoken) {
  testing::ScopedEnv url("BRACKENWOLDE_API_URL", "http://127.0.0.1:9/created");
  const auto ack = submit_feedback(kRequest);
  ASSERT_FALSE(ack.has_value());
  // The error only has to mention http.
  EXPECT_THAT(ack.error().message(), HasSubstr("http"));
}

TEST(ApiBaseUrl, TheVariableIsTakenAsSetUnlessBlankOrNotText) {
  // The macro gives the base used when the variable is unusable.
  const std::string built_in = BW_FEEDBACK_API_BASE_URL;
  // Unset, empty, whitespace-only values and a value holding a byte that is not valid text all
  // fall back to the built-in base. Any other value is used exactly, surrounding spaces included.
  const struct {
    std::optional<std::string> value;
    std::string expected;
  } cases[] = {
      {std::nullopt, built_in},
      {"", built_in},
      {"   \t ", built_in},
      {"https://x.test/\xff", built_in},
      {" https://staging.test/ ", " https://staging.test/ "},
      {"https://staging.test", "https://staging.test"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv url("BRACKENWOLDE_API_URL", c.value);
    EXPECT_EQ(api_base_url(), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(FeedbackReply, FailureTextFallsBackToTheStandardPhrase) {
  EXPECT_EQ(feedback_failure_text(404, "nope"), "HTTP 404 Not Found: nope");
  // A code outside the known phrases, 599 here, gets the placeholder, and an empty body leaves
  // nothing after the colon.
  EXPECT_EQ(feedback_failure_text(599, ""), "HTTP 599 <unknown status code>: ");
  // A text error field wins over message, a null error falls through to message, and a body that
  // is not an object appears raw after the status line.
  EXPECT_EQ(feedback_failure_text(400, R"({"error":"a","message":"b"})"), "a");
  EXPECT_EQ(feedback_failure_text(400, R"({"error":null,"message":"b"})"), "b");
  EXPECT_EQ(feedback_failure_text(400, R"(["error"])"), R"(HTTP 400 Bad Request: ["error"])");
}

TEST(FeedbackReply, AcknowledgementIsReadStrictly) {
  // Surrounding whitespace, any key order and unknown keys are all accepted.
  EXPECT_EQ(parse_feedback_ack(R"( {"emailed":true,"id":"a","x":{}} )").value(),
            (FeedbackAck{"a", true}));
  const struct {
    const char* body;
    const char* message;
  } bad[] = {
      {R"({"id":"a","emailed":true} x)", "trailing characters at line 1 column 27"},
      {R"({"id":"a","emailed":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 25"},
      {R"({"id":"a","id":"b","emailed":true})", "duplicate field `id` at line 1 column 14"},
      {R"({"emailed":true})", "missing field `id` at line 1 column 16"},
      {"[]", "invalid type: sequence, expected struct FeedbackAck at line 1 column 1"},
  };
  // Trailing text, a wrong type, a repeated key, a missing key and a non-object each fail with the
  // parser message and its position.
  for (const auto& c : bad) {
    const auto ack = parse_feedback_ack(c.body);
    ASSERT_FALSE(ack.has_value()) << c.body;
    EXPECT_EQ(ack.error(), c.message) << c.body;
  }
}

}  // namespace
}  // namespace bw
