// The notification centre end to end: a scan reminder scheduled through the reminder code
// reaches the desktop's notification service over D-Bus when it falls due, and only a reminder
// the desktop showed counts as delivered.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/private_session_bus.hpp"
#include "platform/app_bundle.hpp"
#include "platform/notification_center.hpp"
#include "reminders/notification_permission.hpp"
#include "reminders/reminder_schedule.hpp"
#include "testing/temp_home.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

using namespace std::chrono_literals;

// A centre whose notifications are allowed, installed as the process's, on the bus at
// `bus_address`; put back as it was at the end.
class GrantedCenter {
 public:
  GrantedCenter(const testing::TempDir& dir, const std::string& bus_address)
      : bus_(std::make_unique<testing::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_address)) {
    set_authorization_prompt([](std::function<void(bool)> answer) { answer(true); });
    center_ = make_system_notification_center(dir / "notifications.json");
    granted_ = await_completion<bool>(10s, [&](auto reply) {
                 center_->request_authorization(
                     kAuthorizationOptionAlert | kAuthorizationOptionSound,
                     [reply](bool granted, std::optional<std::string>) { reply(granted); });
               }).value_or(false);
    set_notification_center(center_);
    set_bundle_executable_path("/Applications/Brackenwolde.app/Contents/MacOS/brackenwolde");
  }
  ~GrantedCenter() {
    set_notification_center(nullptr);
    set_bundle_executable_path(std::nullopt);
    set_authorization_prompt(nullptr);
  }
  GrantedCenter(const GrantedCenter&) = delete;
  GrantedCenter& operator=(const GrantedCenter&) = delete;

  bool granted() const { return granted_; }
  NotificationCenter& center() { return *center_; }

 private:
  std::unique_ptr<testing::ScopedEnv> bus_;
  std::shared_ptr<NotificationCenter> center_;
  bool granted_ = false;
};

// A monthly reminder stored 0.4 s ahead, scheduled 1 second ahead.
Settings reminder_due_soon() {
  Settings settings = default_settings();
  settings.reminder_enabled = true;
  settings.reminder_interval_value = 1;
  settings.reminder_interval_unit = "months";
  settings.reminder_next_at_ms = unix_now_ms() + 400;
  return settings;
}

// The latest delivered scan reminder, waiting up to 10 seconds for one.
std::optional<std::uint64_t> eventually_delivered() {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (const auto latest = delivered_reminder_probe(); latest && *latest) return *latest;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

std::vector<NotificationRequest> pending_requests(NotificationCenter& center) {
  return await_completion<std::vector<NotificationRequest>>(
             10s, [&](auto reply) { center.get_pending_requests(std::move(reply)); })
      .value();
}

std::vector<std::string> pending_identifiers(NotificationCenter& center) {
  std::vector<std::string> identifiers;
  for (const NotificationRequest& request : pending_requests(center)) {
    identifiers.push_back(request.identifier);
  }
  return identifiers;
}

bool is_pending(NotificationCenter& center, const std::string& identifier) {
  const auto identifiers = pending_identifiers(center);
  return std::ranges::find(identifiers, identifier) != identifiers.end();
}

// Schedules the reminders with the first falling due a second later; false if it cannot. The
// stored time is only 0.4 s ahead, and a machine that stalls longer before the rescheduling
// reads the clock finds it past and puts the first reminder a month on: then the reminders are
// scheduled again with a fresh stored time.
bool schedule_reminders_due_soon(NotificationCenter& center) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!reschedule_reminders(reminder_due_soon()).has_value()) return false;
    const auto pending = pending_requests(center);
    const auto first = std::ranges::find(pending, scan_reminder_identifiers()[0],
                                         &NotificationRequest::identifier);
    // Gone already: it fell due while the others were being added.
    if (first == pending.end() || first->trigger.seconds <= 1.0) return true;
  }
  return false;
}

TEST(DesktopDelivery, ADueScanReminderIsShownWithItsTitleAndBody) {
  testing::TempDir dir;
  testing::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  testing::FakeNotificationService service(bus.address());
  GrantedCenter granted(dir, bus.address());
  ASSERT_TRUE(granted.granted());
  EXPECT_EQ(page_permission_word(NotificationStatus::granted), "granted");

  const std::uint64_t scheduled_at = unix_now_ms();
  ASSERT_TRUE(schedule_reminders_due_soon(granted.center()));

  const auto shown = service.wait_for(1, 20s);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].app_name, "Brackenwolde");
  EXPECT_EQ(shown[0].summary, "Time for a storage check");
  EXPECT_EQ(shown[0].body, "Open Brackenwolde to scan your Mac and review reclaimable space.");

  // Recorded once the service has answered, just after it showed the notification.
  const auto latest = eventually_delivered();
  ASSERT_TRUE(latest.has_value());
  EXPECT_GE(*latest, scheduled_at + 1000);
}

// A bus without a notification service, or no bus at all: a due reminder is not recorded as
// delivered, so the reminder code does not take it as shown, and the page is not told that
// notifications are allowed.
TEST(DesktopDelivery, WithoutAServiceADueReminderIsNotDeliveredAndNotCalledAllowed) {
  testing::TempDir dir;
  testing::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  const auto identifiers = scan_reminder_identifiers();
  for (const std::string& address : {bus.address(), "unix:path=" + (dir / "no-bus").string()}) {
    testing::TempDir state;
    {
      GrantedCenter granted(state, address);
      ASSERT_TRUE(granted.granted());
      EXPECT_EQ(page_permission_word(NotificationStatus::granted), "no-service") << address;
      EXPECT_EQ(page_permission_word(NotificationStatus::denied), "denied") << address;

      // A chain of reminders whose first falls due in a second, possibly before all the
      // others are added; the others stay pending.
      ASSERT_TRUE(schedule_reminders_due_soon(granted.center())) << address;
      const auto give_up = std::chrono::steady_clock::now() + 20s;
      while (is_pending(granted.center(), identifiers[0]) &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(50ms);
      }
      ASSERT_EQ(pending_identifiers(granted.center()),
                std::vector<std::string>(identifiers.begin() + 1, identifiers.end()))
          << "the reminder never fell due; " << address;
    }
    // Closing the centre waits for its timer to finish with the due reminder; a centre opened
    // on the same file then holds whatever was recorded of it.
    GrantedCenter reopened(state, address);
    ASSERT_TRUE(reopened.granted());
    const auto latest = delivered_reminder_probe();
    ASSERT_TRUE(latest.has_value()) << address;
    EXPECT_EQ(*latest, std::nullopt) << address;
  }
}

}  // namespace
}  // namespace bw
