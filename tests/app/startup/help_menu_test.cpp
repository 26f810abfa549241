/*
 * Tests that install_help_menu appends an update-check item, a separator and a feedback item below
 * whatever the "help" submenu already holds, marks that submenu as the Help menu and then starts a
 * reminder callback. It also tests that handle_menu_event turns exactly two item ids into emitted
 * events. FakeApp hands out an optional FakeMenuBar, which records each appended entry as
 * "id:label" and can be told to refuse one id, and a FakeEmitter, which records events. The
 * reminder may fire after install_help_menu returns, so tests poll for it with eventually. A
 * refused item is returned as the error, and no reminder starts.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "startup/help_menu.hpp"
#include "testing/json_shape.hpp"

namespace bw {
namespace {

// Each append lands here in call order, so a test can compare the whole submenu at once.
struct FakeSubmenu : MenuBar::Submenu {
  std::vector<std::string> entries;
};

struct FakeMenuBar : MenuBar {
  // The transparent comparator lets find_submenu look up a string_view without building a
  // std::string.
  std::map<std::string, FakeSubmenu, std::less<>> submenus;
  // When set, append_item refuses that id with "no room for <id>", so a test can make the install
  // fail part way.
  std::optional<std::string> fail_on_id;
  int help_marks = 0;
  Submenu* find_submenu(std::string_view id) override {
    auto found = submenus.find(id);
    // An unknown id gives nullptr, which models a bar without that submenu.
    return found == submenus.end() ? nullptr : &found->second;
  }
  std::expected<void, std::string> append_item(Submenu& menu, std::string id,
                                               std::string label) override {
    // An empty optional never equals an id, so by default every append succeeds.
    if (fail_on_id == id) return std::unexpected("no room for " + id);
    // Every submenu that find_submenu hands out lives in the map as a FakeSubmenu, and this
    // downcast relies on that.
    static_cast<FakeSubmenu&>(menu).entries.push_back(id + ":" + label);
    return {};
  }
  std::expected<void, std::string> append_separator(Submenu& menu) override {
    static_cast<FakeSubmenu&>(menu).entries.push_back("---");
    return {};
  }
  std::expected<void, std::string> set_as_help_menu(Submenu&) override {
    ++help_marks;
    return std::unexpected("no system Help menu");  // ignored by the set-up step
  }
};

struct FakeEmitter : EventEmitter {
  std::vector<std::pair<std::string, std::string>> events;
  // Stores name and payload pairs in emission order for ElementsAre checks.
  void emit(std::string_view name, std::string payload) noexcept override {
    events.emplace_back(name, std::move(payload));
  }
};

struct FakeApp : AppHandle {
  std::optional<FakeMenuBar> bar;
  FakeEmitter events;
  // Leaving bar empty models an app with no menu bar at all.
  MenuBar* menu_bar() override { return bar ? &*bar : nullptr; }
  EventEmitter& emitter() override { return events; }
};

bool eventually(const std::atomic<bool>& flag) {
  // Polls up to 500 times at 10 ms, about five seconds, and stops as soon as the flag is set; the
  // final flag value is the answer.
  for (int i = 0; i < 500 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return flag;
}

TEST(InstallHelpMenu, AppendsTheItemsBelowWhatHelpHoldsAndStartsTheReminder) {
  FakeApp app;
  app.bar.emplace();
  // Help already holds one item, so the expected list shows that the new items follow it and do
  // not replace it.
  app.bar->submenus["help"].entries = {"search:Search"};
  // "edit" exists only to show that no other submenu receives items.
  app.bar->submenus["edit"];
  std::atomic<bool> reminded{false};
  ASSERT_TRUE(install_help_menu(app, [&] { reminded = true; }));
  EXPECT_THAT(app.bar->submenus["help"].entries,
              ::testing::ElementsAre("search:Search", "help_check_updates:Check for Updates…",
                                     "---", "help_send_feedback:Send Feedback…"));
  EXPECT_TRUE(app.bar->submenus["edit"].entries.empty());
  // The fake always reports failure on marking, yet install still succeeds, and marking is tried
  // exactly once.
  EXPECT_EQ(app.bar->help_marks, 1);
  EXPECT_TRUE(eventually(reminded));
}

TEST(InstallHelpMenu, StartsTheReminderWithoutAHelpSubmenuOrMenuBar) {
  // With a bar but no "help" submenu, and with no bar at all, install still succeeds and the
  // reminder still runs.
  for (bool with_bar : {true, false}) {
    FakeApp app;
    if (with_bar) app.bar.emplace();
    std::atomic<bool> reminded{false};
    ASSERT_TRUE(install_help_menu(app, [&] { reminded = true; }));
    EXPECT_TRUE(eventually(reminded)) << with_bar;
  }
}

TEST(InstallHelpMenu, AFailedItemIsReturnedAndNoReminderStarts) {
  FakeApp app;
  app.bar.emplace();
  app.bar->submenus["help"];
  // Refusing the feedback item makes the failure come after the update-check item was already
  // added.
  app.bar->fail_on_id = "help_send_feedback";
  std::atomic<bool> reminded{false};
  auto result = install_help_menu(app, [&] { reminded = true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no room for help_send_feedback");
  // The pause gives a reminder started by mistake time to set the flag before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(reminded);
}

TEST(HandleMenuEvent, SendsTheTwoEventsAndNothingForOtherItems) {
  FakeApp app;
  for (const char* id :
       {"help_check_updates", "quit", "help_send_feedback", "Help_send_feedback", "copy", ""}) {
    handle_menu_event(app, id);
  }
  using Event = std::pair<std::string, std::string>;
  // The check-updates payload is JSON null and the feedback payload is the JSON string "feedback".
  ASSERT_THAT(app.events.events, ::testing::ElementsAre(Event{"menu:check_updates", "null"},
                                                        Event{"menu:feedback", "\"feedback\""}));
  // Each payload is also checked against the shape named for its event.
  EXPECT_TRUE(testing::matches_contract("shell/menu.check_updates", app.events.events[0].second));
  EXPECT_TRUE(testing::matches_contract("shell/menu.feedback", app.events.events[1].second));
}

}  // namespace
}  // namespace bw
