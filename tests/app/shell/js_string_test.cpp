// Strings the page sends arrive whole: a NUL or an unpaired surrogate never shortens a command
// name into another one.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/app_context.hpp"
#include "shell/invoke_router.hpp"
#include "shell/js_string.hpp"

namespace bw {
namespace {

using namespace std::string_literals;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

std::optional<std::string> text_of(const char* script) {
  const std::unique_ptr<JSCContext, Unref> context(jsc_context_new());
  const std::unique_ptr<JSCValue, Unref> value(jsc_context_evaluate(context.get(), script, -1));
  return js_string_text(value.get());
}

TEST(JsStringText, KeepsEveryUnitOfTheString) {
  struct Case {
    const char* script;
    std::string text;
  } cases[] = {
      {"'scan_disk\\u0000junk'", "scan_disk\0junk"s},
      {"'plugin:updater|check\\u0000x'", "plugin:updater|check\0x"s},
      {"'get_app_version\\uD800'", "\"get_app_version\\ud800\""},
      {"'\\uDC00get_app_version'", "\"\\udc00get_app_version\""},
      {"'caf\\u00e9 \\uD83D\\uDE00'", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"''", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.script), c.text) << c.script;
}

TEST(JsStringText, AValueThatIsNotAStringHasNoText) {
  for (const char* script : {"42", "({cmd: 'x'})", "null", "undefined"}) {
    EXPECT_EQ(text_of(script), std::nullopt) << script;
  }
  EXPECT_EQ(js_string_text(nullptr), std::nullopt);
}

struct RecordingReply : ReplySink {
  std::optional<std::string> error;
  void resolve(std::string) override {}
  void reject(std::string message) override { error = std::move(message); }
};

TEST(JsStringText, ANameCutShortWouldNotPassThePermissionTable) {
  const AppContext context = build_app_context();
  bool reached_commands = false;
  InvokeRouter router(context.permissions, "main", [&](InvokeCall) { reached_commands = true; });
  const auto name = text_of("'plugin:updater|check\\u0000x'");
  ASSERT_TRUE(name);
  auto reply = std::make_shared<RecordingReply>();
  router.route(InvokeCall{*name, JsonPayload{"{}"}, reply});
  ASSERT_TRUE(reply->error);
  EXPECT_EQ(*reply->error, facility_refused_message(*name, "main"));
  EXPECT_FALSE(reached_commands);
}

}  // namespace
}  // namespace bw
