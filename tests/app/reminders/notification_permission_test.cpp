/*
 * Tests reading the notification permission and posting the delivery test notification through a
 * centre installed by ScopedCenter. Each test builds a ScopedCenter, which installs a
 * RecordingCenter and, unless told otherwise, a bundle executable path. It then sets the centre's
 * answers, calls the function and checks both the result and what the centre recorded. Because the
 * centre answers on the caller's thread, a completion it never calls shows up at once as the
 * function's error.
 */
#include "reminders/notification_permission.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reminders/recording_center.hpp"

namespace bw {
namespace {

TEST(NotificationPermissionStatus, WordsOfTheCentresStatusNumbers) {
  struct Case {
    int authorization;
    std::string word;
  };
  // Only 1 maps to "denied" and 2 and 3 to "granted"; every other number, even one out of range
  // like 7 or -1, reads as "not-determined".
  for (const Case& c : std::vector<Case>{{0, "not-determined"},
                                         {1, "denied"},
                                         {2, "granted"},
                                         {3, "granted"},  // provisional
                                         {4, "not-determined"},
                                         {7, "not-determined"},
                                         {-1, "not-determined"}}) {
    // A fresh centre per case keeps counters and settings from carrying over.
    testing::ScopedCenter center;
    center->authorization = c.authorization;
    const auto status = notification_permission_status();
    ASSERT_TRUE(status.has_value()) << c.authorization;
    EXPECT_EQ(notification_status_word(*status), c.word) << c.authorization;
  }
}

TEST(NotificationPermissionStatus, OutsideABundleIsUnavailableWithoutAsking) {
  testing::ScopedCenter center(/*in_bundle=*/false);
  const auto status = notification_permission_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(notification_status_word(*status), "unavailable");
  // No status read shows that the bundle check comes before the centre is asked.
  EXPECT_EQ(center->status_reads, 0);
}

TEST(NotificationPermissionStatus, NoAnswerIsTheReadError) {
  testing::ScopedCenter center;
  // With answers off, the status handler is never called.
  center->answers = false;
  const auto status = notification_permission_status();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Could not read macOS notification permission");
}

TEST(DeliveryTestNotification, SchedulesTheTestRequestTenSecondsAhead) {
  testing::ScopedCenter center;
  // A stale request with the same identifier is seeded first.
  center->pending = {{"brackenwolde-notification-delivery-test", {"old", "old"}, {99, false}}};
  ASSERT_TRUE(post_delivery_test_notification().has_value());
  // RecordingCenter's add_request would replace the stale request anyway, so only this record
  // shows it was removed explicitly first.
  ASSERT_EQ(center->removals.size(), 1u);
  EXPECT_EQ(center->removals[0],
            std::vector<std::string>{"brackenwolde-notification-delivery-test"});
  ASSERT_EQ(center->pending.size(), 1u);
  // The trigger {10.0, false} is a single delay of 10 s that does not repeat.
  EXPECT_EQ(center->pending[0],
            (NotificationRequest{"brackenwolde-notification-delivery-test",
                                 {"Brackenwolde reminder test",
                                  "Notifications are ready. Your scheduled storage checks can "
                                  "appear when Brackenwolde is closed."},
                                 {10.0, false}}));
}

TEST(DeliveryTestNotification, Failures) {
  struct Case {
    const char* what;
    bool in_bundle;
    int authorization;
    bool answers;
    std::optional<std::string> add_error;
    std::string expected;
  };
  // Any error text from the centre, here "refused", becomes one fixed message.
  const std::vector<Case> cases = {
      {"outside a bundle", false, kAuthorizationAuthorized, true, std::nullopt,
       "System notifications require the installed Brackenwolde.app"},
      {"denied", true, kAuthorizationDenied, true, std::nullopt,
       "Allow Brackenwolde notifications in macOS System Settings first"},
      {"not determined", true, kAuthorizationNotDetermined, true, std::nullopt,
       "Allow Brackenwolde notifications in macOS System Settings first"},
      {"the centre reports an error", true, kAuthorizationAuthorized, true, "refused",
       "macOS could not schedule the test notification"},
  };
  for (const Case& c : cases) {
    testing::ScopedCenter center(c.in_bundle);
    center->authorization = c.authorization;
    center->answers = c.answers;
    center->add_error = c.add_error;
    const auto result = post_delivery_test_notification();
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), c.expected) << c.what;
  }
}

// The permission is read first, so a centre that stops answering only after it can leave the
// confirmation unanswered.
class SilentAfterStatus final : public NotificationCenter {
 public:
  // Only the status read answers; each other call drops its handler, so add_request's confirmation
  // never comes.
  void get_notification_settings(StatusHandler handler) override {
    handler(kAuthorizationAuthorized);
  }
  void request_authorization(unsigned, AuthorizationHandler) override {}
  void get_pending_requests(PendingHandler) override {}
  void get_delivered_notifications(DeliveredHandler) override {}
  void remove_pending_requests(std::vector<std::string>) override {}
  void add_request(NotificationRequest, AddHandler) override {}
};

TEST(DeliveryTestNotification, AnUnconfirmedRequestFails) {
  testing::ScopedCenter bundle;
  // The ScopedCenter still supplies the bundle path and clears the centre at the end; this call
  // swaps in the silent centre for the test.
  set_notification_center(std::make_shared<SilentAfterStatus>());
  const auto result = post_delivery_test_notification();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "macOS did not confirm the test notification");
}

}  // namespace
}  // namespace bw
