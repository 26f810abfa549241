// Strings the page sends arrive whole: a NUL or an unpaired surrogate never shortens a command
// name into another one. The engine's JSON writer spells every UTF-16 unit of a string (the
// real window's test sends these names through it).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/app_context.hpp"
#include "shell/invoke_router.hpp"
#include "shell/js_string.hpp"

namespace bw {
namespace {

using namespace std::string_literals;

TEST(StringFromJsonSpelling, KeepsEveryUnitOfTheString) {
  struct Case {
    const char* spelling;
    std::string text;
  } cases[] = {
      {R"("scan_disk\u0000junk")", "scan_disk\0junk"s},
      {R"("plugin:updater|check\u0000x")", "plugin:updater|check\0x"s},
      {R"("get_app_version\ud800")", R"("get_app_version\ud800")"},
      {R"("\udc00get_app_version")", R"("\udc00get_app_version")"},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {R"("{\"path\":\"/tmp/x\"}")", R"({"path":"/tmp/x"})"},
      {R"("")", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(string_from_json_spelling(c.spelling), c.text) << c.spelling;
}

TEST(JsStringText, AMissingValueHasNoText) { EXPECT_EQ(js_string_text(nullptr), std::nullopt); }

struct RecordingReply : ReplySink {
  std::optional<std::string> error;
  void resolve(std::string) override {}
  void reject(std::string message) override { error = std::move(message); }
};

TEST(StringFromJsonSpelling, ANameCutShortWouldNotPassThePermissionTable) {
  const AppContext context = build_app_context();
  bool reached_commands = false;
  InvokeRouter router(context.permissions, "main", [&](InvokeCall) { reached_commands = true; });
  const std::string name = string_from_json_spelling(R"("plugin:updater|check\u0000x")");
  auto reply = std::make_shared<RecordingReply>();
  router.route(InvokeCall{name, JsonPayload{"{}"}, reply});
  ASSERT_TRUE(reply->error);
  EXPECT_EQ(*reply->error, facility_refused_message(name, "main"));
  EXPECT_FALSE(reached_commands);
}

}  // namespace
}  // namespace bw
