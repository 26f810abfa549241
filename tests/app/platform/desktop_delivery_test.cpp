// The notification centre end to end: a scan reminder scheduled through the reminder code
// reaches the desktop's notification service over D-Bus when it falls due.

#include <gtest/gtest.h>

#include <chrono>

#include "app/platform/private_session_bus.hpp"
#include "platform/app_bundle.hpp"
#include "platform/notification_center.hpp"
#include "reminders/reminder_schedule.hpp"
#include "testing/temp_home.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;

TEST(DesktopDelivery, ADueScanReminderIsShownWithItsTitleAndBody) {
  testing::TempDir dir;
  testing::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  testing::FakeNotificationService service(bus.address());
  testing::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", bus.address());

  set_authorization_prompt([](std::function<void(bool)> answer) { answer(true); });
  auto center = make_system_notification_center(dir / "notifications.json");
  ASSERT_TRUE(await_completion<bool>(10s, [&](auto reply) {
                center->request_authorization(
                    kAuthorizationOptionAlert | kAuthorizationOptionSound,
                    [reply](bool granted, std::optional<std::string>) { reply(granted); });
              }).value_or(false));
  set_notification_center(center);
  set_bundle_executable_path("/Applications/Brackenwolde.app/Contents/MacOS/brackenwolde");

  // A monthly reminder stored 0.4 s ahead is scheduled 1 second ahead.
  Settings settings = default_settings();
  settings.reminder_enabled = true;
  settings.reminder_interval_value = 1;
  settings.reminder_interval_unit = "months";
  settings.reminder_next_at_ms = unix_now_ms() + 400;
  const std::uint64_t scheduled_at = unix_now_ms();
  ASSERT_TRUE(reschedule_reminders(settings).has_value());

  const auto shown = service.wait_for(1, 20s);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].app_name, "Brackenwolde");
  EXPECT_EQ(shown[0].summary, "Time for a storage check");
  EXPECT_EQ(shown[0].body, "Open Brackenwolde to scan your Mac and review reclaimable space.");

  const auto latest = delivered_reminder_probe();
  ASSERT_TRUE(latest.has_value() && latest->has_value());
  EXPECT_GE(**latest, scheduled_at + 1000);

  set_notification_center(nullptr);
  set_bundle_executable_path(std::nullopt);
  set_authorization_prompt(nullptr);
  center.reset();
}

}  // namespace
}  // namespace bw
