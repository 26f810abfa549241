/*
 * Exercises InvokeRouter for the window "main". Names of the form "plugin:<facility>|<operation>"
 * reach a registered facility only when the permission table lists them for that window, and every
 * other name goes to the command handler. The fixture registers three recording facilities that
 * log into a shared vector and resolve with "null", while its command handler logs and resolves
 * with "\"ok\"". Each test routes one call and reads the RecordingReply to tell a result from a
 * refusal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/app_context.hpp"
#include "shell/invoke_router.hpp"

namespace bw {
namespace {

// Keeps whichever of resolve or reject the router called, so a test can see which way a call went.
struct RecordingReply : ReplySink {
  std::optional<std::string> value;
  std::optional<std::string> error;
  void resolve(std::string json) override { value = std::move(json); }
  void reject(std::string message) override { error = std::move(message); }
};

// `calls` points into the fixture and is not owned; the logged entry is the facility name, '|',
// the operation and the payload.
struct RecordingFacility : ShellFacility {
  std::vector<std::string>* calls;
  std::string name;
  void call(std::string_view operation, const JsonPayload& args,
            std::shared_ptr<ReplySink> reply) override {
    calls->push_back(name + "|" + std::string(operation) + " " + args.text);
    reply->resolve("null");
  }
};

class InvokeRouterTest : public ::testing::Test {
 protected:
  // The members are declared context_, calls_, router_, so the permissions and the log exist
  // before the router and its lambda use them.
  InvokeRouterTest()
      : context_(build_app_context()),
        router_(context_.permissions, "main", [this](InvokeCall call) {
          calls_.push_back("command " + call.name);
          call.reply->resolve("\"ok\"");
        }) {
    for (const char* facility : {"dialog", "process", "updater"}) {
      auto recording = std::make_unique<RecordingFacility>();
      recording->calls = &calls_;
      recording->name = facility;
      router_.add_facility(facility, std::move(recording));
    }
  }

  // Each route gets a fresh reply and the payload "{}".
  std::shared_ptr<RecordingReply> route(const std::string& name) {
    auto reply = std::make_shared<RecordingReply>();
    router_.route(InvokeCall{name, JsonPayload{"{}"}, reply});
    return reply;
  }

  AppContext context_;
  std::vector<std::string> calls_;
  InvokeRouter router_;
};

TEST_F(InvokeRouterTest, ListedFacilityCallsReachTheirFacility) {
  for (const char* call :
       {"plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
        "plugin:updater|install", "plugin:updater|cancel", "plugin:process|restart",
        "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save"}) {
    calls_.clear();
    auto reply = route(call);
    EXPECT_EQ(reply->value, "null") << call;
    // substr(7) drops "plugin:", for example "plugin:dialog|open" becomes "dialog|open {}", which
    // is what RecordingFacility logs.
    EXPECT_THAT(calls_, ::testing::ElementsAre(std::string(call).substr(7) + " {}")) << call;
  }
}

TEST_F(InvokeRouterTest, CallsOutsideThePermissionTableAreRefused) {
  for (const char* call :
       {"plugin:process|exit", "plugin:process|", "plugin:shell|open", "plugin:updater|Check",
        "plugin:dialog|open ", "plugin:|open", "plugin:dialog", "plugin:fs|read_file"}) {
    auto reply = route(call);
    ASSERT_TRUE(reply->error) << call;
    EXPECT_EQ(*reply->error, facility_refused_message(call, "main"));
    EXPECT_THAT(*reply->error, ::testing::HasSubstr("not allowed"));
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(InvokeRouterTest, ApplicationCommandsGoToTheCommandHandler) {
  auto reply = route("get_app_version");
  EXPECT_EQ(reply->value, "\"ok\"");
  EXPECT_THAT(calls_, ::testing::ElementsAre("command get_app_version"));
}

TEST(InvokeRouter, AListedCallWithoutItsFacilityIsNotFound) {
  const AppContext context = build_app_context();
  // No facility is added, so a permitted plugin call has nowhere to go.
  InvokeRouter router(context.permissions, "main",
                      [](InvokeCall call) { call.reply->resolve("\"command\""); });
  auto reply = std::make_shared<RecordingReply>();
  router.route(InvokeCall{"plugin:process|restart", JsonPayload{"{}"}, reply});
  EXPECT_FALSE(reply->value);
  // A listed call with no registered facility is reported as not found instead of falling through
  // to the command handler.
  EXPECT_EQ(reply->error, "Command plugin:process|restart not found");
}

TEST(PermissionTable, AnotherWindowMayCallNothing) {
  AppContext context = build_app_context();
  EXPECT_TRUE(context.permissions.allows("main", "plugin:updater|check"));
  // Permissions are keyed by window label, so the same call is refused for any other label.
  EXPECT_FALSE(context.permissions.allows("other", "plugin:updater|check"));
}

}  // namespace
}  // namespace bw
