#pragma once
// The system's user-notification centre: authorisation, scheduled (pending) requests with
// time-interval triggers, and the notifications it has delivered. Every question is answered
// through a completion, on a thread of the centre's choosing; callers wait for the one answer
// with a deadline (`await_completion`).

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bw {

// Authorisation status numbers as the centre reports them.
inline constexpr int kAuthorizationNotDetermined = 0;
inline constexpr int kAuthorizationDenied = 1;
inline constexpr int kAuthorizationAuthorized = 2;
inline constexpr int kAuthorizationProvisional = 3;
inline constexpr int kAuthorizationEphemeral = 4;

// Options of an authorisation request, combined with `|`.
inline constexpr unsigned kAuthorizationOptionSound = 2;
inline constexpr unsigned kAuthorizationOptionAlert = 4;

struct NotificationContent {
  std::string title;
  std::string body;

  bool operator==(const NotificationContent&) const = default;
};

struct TimeIntervalTrigger {
  double seconds = 0;
  bool repeats = false;

  bool operator==(const TimeIntervalTrigger&) const = default;
};

struct NotificationRequest {
  std::string identifier;
  NotificationContent content;
  TimeIntervalTrigger trigger;

  bool operator==(const NotificationRequest&) const = default;
};

struct DeliveredNotification {
  std::string identifier;  // of the request it was delivered for
  double date = 0;         // seconds since the Unix epoch
};

class NotificationCenter {
 public:
  using StatusHandler = std::function<void(int authorization_status)>;
  // The granted flag, and the centre's error text when asking failed.
  using AuthorizationHandler = std::function<void(bool granted, std::optional<std::string>)>;
  using PendingHandler = std::function<void(std::vector<NotificationRequest>)>;
  using DeliveredHandler = std::function<void(std::vector<DeliveredNotification>)>;
  // The centre's error text when the request was not scheduled.
  using AddHandler = std::function<void(std::optional<std::string>)>;

  virtual ~NotificationCenter() = default;

  virtual void get_notification_settings(StatusHandler handler) = 0;
  // Whether a notification the centre delivers can be shown at all: a desktop may have no
  // notification service. Blocks briefly; not for the main thread.
  virtual bool can_show_notifications() { return true; }
  virtual void request_authorization(unsigned options, AuthorizationHandler handler) = 0;
  virtual void get_pending_requests(PendingHandler handler) = 0;
  virtual void get_delivered_notifications(DeliveredHandler handler) = 0;
  // Pending requests with these identifiers go; delivered notifications stay.
  virtual void remove_pending_requests(std::vector<std::string> identifiers) = 0;
  // Schedules `request`, replacing a pending one with the same identifier. An empty handler
  // means the caller does not ask for the outcome.
  virtual void add_request(NotificationRequest request, AddHandler handler) = 0;
};

// The process's centre: the system's, built on first use, unless a test put another in place.
std::shared_ptr<NotificationCenter> notification_center();

// Test seam: the centre notification_center() returns from now on; nullptr restores the
// system's.
void set_notification_center(std::shared_ptr<NotificationCenter> center);

// The system's centre, keeping what it must remember in `state_file`.
std::shared_ptr<NotificationCenter> make_system_notification_center(
    std::filesystem::path state_file);

// The native dialog that asks the user, once, whether Brackenwolde may show notifications. It
// must call `answer` exactly once, from any thread, with the user's choice. The window shell
// installs it; a centre whose system asks the user itself never calls it.
using AuthorizationPrompt = std::function<void(std::function<void(bool granted)> answer)>;
void set_authorization_prompt(AuthorizationPrompt prompt);

// Asks through `ask`, which hands the completion it is given to the centre, and waits for the
// completion's one value until `limit` has passed on the monotonic clock. nullopt when no value
// came in time, or when the centre released the completion without calling it; a value sent
// after the wait ended is dropped.
template <typename T, typename Ask>
std::optional<T> await_completion(std::chrono::milliseconds limit, Ask&& ask) {
  auto channel = std::make_shared<std::promise<T>>();
  std::future<T> answer = channel->get_future();
  // The completion holds the only sending end, so releasing it unanswered ends the wait.
  std::forward<Ask>(ask)([channel = std::move(channel)](T value) {
    try {
      channel->set_value(std::move(value));
    } catch (const std::future_error&) {
      // A second answer; the first one stands.
    }
  });
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // released unanswered
  }
}

}  // namespace bw
