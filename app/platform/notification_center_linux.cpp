// The notification centre on Linux. It keeps the authorisation, the pending requests with their
// due times and the delivered notifications in a JSON file in the application's folder, and
// delivers due requests through the desktop's notification service from a timer thread: while
// the program runs, and at its next start for requests that fell due while it was closed.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "error/named_lock.hpp"
#include "platform/desktop_notifications_linux.hpp"
#include "platform/notification_center.hpp"
#include "storage/json_file.hpp"
#include "storage/unreadable_file.hpp"
#include "storage/whole_file.hpp"
#include "support/saturating.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kStateLockName = "notification centre lock";
constexpr std::string_view kStateFileLockName = "notification centre file lock";
constexpr std::string_view kPromptLockName = "notification prompt lock";

constexpr std::string_view kNotAllowed = "Notifications are not allowed for this application";
constexpr std::string_view kBadInterval = "The trigger's time interval must be greater than 0";
constexpr std::string_view kShortRepeat =
    "A repeating trigger's time interval must be at least 60 seconds";
constexpr std::string_view kNoPrompt = "No dialog is available to ask for permission";
constexpr std::string_view kPromptClosed = "The permission dialog closed without an answer";

constexpr double kShortestRepeatSeconds = 60;
// The timer looks at the wall clock at least this often, so a changed clock or a resumed
// machine delays nothing for long.
constexpr std::uint64_t kLongestSleepMs = 30'000;

struct PendingEntry {
  NotificationRequest request;
  std::uint64_t due_ms = 0;
};

struct DeliveredEntry {
  std::string identifier;
  NotificationContent content;
  std::uint64_t delivered_ms = 0;
};

struct CenterState {
  int authorization = kAuthorizationNotDetermined;
  std::vector<PendingEntry> pending;
  std::vector<DeliveredEntry> delivered;
};

// A trigger's interval in whole milliseconds, saturating.
std::uint64_t interval_ms(double seconds) {
  const double ms = std::round(seconds * 1000);
  if (!(ms > 0)) return 0;
  if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// Why the centre does not take a trigger; nothing when it does.
std::optional<std::string_view> trigger_refusal(const TimeIntervalTrigger& trigger) {
  const double seconds = trigger.seconds;
  if (!std::isfinite(seconds) || !(seconds > 0)) return kBadInterval;
  if (trigger.repeats && seconds < kShortestRepeatSeconds) return kShortRepeat;
  return std::nullopt;
}

bool is_granted(int authorization) {
  return authorization == kAuthorizationAuthorized || authorization == kAuthorizationProvisional;
}

Json state_json(const CenterState& state) {
  Json pending = Json::array();
  for (const PendingEntry& entry : state.pending) {
    pending.push_back(Json{{"identifier", entry.request.identifier},
                           {"title", entry.request.content.title},
                           {"body", entry.request.content.body},
                           {"interval_seconds", entry.request.trigger.seconds},
                           {"repeats", entry.request.trigger.repeats},
                           {"due_at_ms", entry.due_ms}});
  }
  Json delivered = Json::array();
  for (const DeliveredEntry& entry : state.delivered) {
    delivered.push_back(Json{{"identifier", entry.identifier},
                             {"title", entry.content.title},
                             {"body", entry.content.body},
                             {"delivered_at_ms", entry.delivered_ms}});
  }
  return Json{{"authorization_status", state.authorization},
              {"pending", std::move(pending)},
              {"delivered", std::move(delivered)}};
}

bool is_text(const Json& object, const char* key) {
  return object.contains(key) && object[key].is_string();
}

bool is_count(const Json& object, const char* key) {
  return object.contains(key) && object[key].is_number_unsigned();
}

std::optional<PendingEntry> read_pending(const Json& item) {
  if (!item.is_object() || !is_text(item, "identifier") || !is_text(item, "title") ||
      !is_text(item, "body") || !item.contains("interval_seconds") ||
      !item["interval_seconds"].is_number() || !item.contains("repeats") ||
      !item["repeats"].is_boolean() || !is_count(item, "due_at_ms")) {
    return std::nullopt;
  }
  PendingEntry entry{{item["identifier"].get<std::string>(),
                      {item["title"].get<std::string>(), item["body"].get<std::string>()},
                      {item["interval_seconds"].get<double>(), item["repeats"].get<bool>()}},
                     item["due_at_ms"].get<std::uint64_t>()};
  // A trigger the centre would not have taken was not written by it.
  if (trigger_refusal(entry.request.trigger)) return std::nullopt;
  return entry;
}

std::optional<DeliveredEntry> read_delivered(const Json& item) {
  if (!item.is_object() || !is_text(item, "identifier") || !is_text(item, "title") ||
      !is_text(item, "body") || !is_count(item, "delivered_at_ms")) {
    return std::nullopt;
  }
  return DeliveredEntry{item["identifier"].get<std::string>(),
                        {item["title"].get<std::string>(), item["body"].get<std::string>()},
                        item["delivered_at_ms"].get<std::uint64_t>()};
}

std::optional<CenterState> read_state_json(std::string_view text) {
  const auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& root = *parsed;
  if (!root.contains("authorization_status") || !root["authorization_status"].is_number_integer() ||
      !root.contains("pending") || !root["pending"].is_array() || !root.contains("delivered") ||
      !root["delivered"].is_array()) {
    return std::nullopt;
  }
  CenterState state;
  state.authorization = root["authorization_status"].get<int>();
  for (const Json& item : root["pending"]) {
    auto entry = read_pending(item);
    if (!entry) return std::nullopt;
    state.pending.push_back(std::move(*entry));
  }
  for (const Json& item : root["delivered"]) {
    auto entry = read_delivered(item);
    if (!entry) return std::nullopt;
    state.delivered.push_back(std::move(*entry));
  }
  return state;
}

struct StoredState {
  CenterState state;
  bool unreadable = false;  // a file is there, but it could not be read as the centre's state
};

// The remembered state; a missing or damaged file is a centre that was never used.
StoredState load_state(const std::filesystem::path& file) {
  const auto text = read_data_file(file);
  if (!text) return {{}, !is_missing_file(text.error())};
  auto state = read_state_json(*text);
  if (!state) return {{}, true};
  return {std::move(*state), false};
}

struct PromptSlot {
  std::mutex mutex;
  AuthorizationPrompt prompt;
};

PromptSlot& prompt_slot() {
  static PromptSlot slot;
  return slot;
}

AuthorizationPrompt current_prompt() {
  PromptSlot& slot = prompt_slot();
  const auto guard = lock_named(slot.mutex, kPromptLockName);
  return slot.prompt;
}

class LinuxNotificationCenter final : public NotificationCenter,
                                      public std::enable_shared_from_this<LinuxNotificationCenter> {
 public:
  explicit LinuxNotificationCenter(std::filesystem::path state_file)
      : state_file_(std::move(state_file)) {
    StoredState stored = load_state(state_file_);
    state_ = std::move(stored.state);
    unreadable_on_disk_ = stored.unreadable;
    timer_ = std::thread([this] { run_timer(); });
  }

  ~LinuxNotificationCenter() override {
    {
      const auto guard = lock_named(mutex_, kStateLockName);
      stop_ = true;
    }
    wake_.notify_all();
    timer_.join();
  }

  LinuxNotificationCenter(const LinuxNotificationCenter&) = delete;
  LinuxNotificationCenter& operator=(const LinuxNotificationCenter&) = delete;

  bool can_show_notifications() override { return desktop_notification_service_present(); }

  void get_notification_settings(StatusHandler handler) override {
    int authorization = 0;
    {
      const auto guard = lock_named(mutex_, kStateLockName);
      authorization = state_.authorization;
    }
    handler(authorization);
  }

  void request_authorization(unsigned /*options*/, AuthorizationHandler handler) override {
    auto lock = lock_named(mutex_, kStateLockName);
    if (state_.authorization != kAuthorizationNotDetermined) {
      const bool granted = is_granted(state_.authorization);
      lock.unlock();
      handler(granted, std::nullopt);
      return;
    }
    // Requests made while the dialog is open share its one answer.
    waiting_for_answer_.push_back(std::move(handler));
    if (asking_) return;
    AuthorizationPrompt prompt = current_prompt();
    if (!prompt) {
      auto waiting = std::exchange(waiting_for_answer_, {});
      lock.unlock();
      for (auto& waiter : waiting) waiter(false, std::string(kNoPrompt));
      return;
    }
    asking_ = true;
    lock.unlock();
    auto answer = std::make_shared<PromptAnswer>(weak_from_this());
    prompt([answer](bool granted) { answer->give(granted); });
  }

  void get_pending_requests(PendingHandler handler) override {
    std::vector<NotificationRequest> requests;
    {
      const auto guard = lock_named(mutex_, kStateLockName);
      for (const PendingEntry& entry : state_.pending) requests.push_back(entry.request);
    }
    handler(std::move(requests));
  }

  void get_delivered_notifications(DeliveredHandler handler) override {
    std::vector<DeliveredNotification> delivered;
    {
      const auto guard = lock_named(mutex_, kStateLockName);
      for (const DeliveredEntry& entry : state_.delivered) {
        delivered.push_back({entry.identifier, static_cast<double>(entry.delivered_ms) / 1000});
      }
    }
    handler(std::move(delivered));
  }

  void remove_pending_requests(std::vector<std::string> identifiers) override {
    auto lock = lock_named(mutex_, kStateLockName);
    std::erase_if(state_.pending, [&](const PendingEntry& entry) {
      return std::find(identifiers.begin(), identifiers.end(), entry.request.identifier) !=
             identifiers.end();
    });
    commit(std::move(lock));
  }

  void add_request(NotificationRequest request, AddHandler handler) override {
    const auto refuse = [&](std::string_view why) {
      if (handler) handler(std::string(why));
    };
    if (const auto refusal = trigger_refusal(request.trigger)) return refuse(*refusal);
    const double seconds = request.trigger.seconds;

    auto lock = lock_named(mutex_, kStateLockName);
    if (!is_granted(state_.authorization)) {
      lock.unlock();
      return refuse(kNotAllowed);
    }
    std::erase_if(state_.pending, [&](const PendingEntry& entry) {
      return entry.request.identifier == request.identifier;
    });
    const std::uint64_t due = sat_add(unix_now_ms(), interval_ms(seconds));
    state_.pending.push_back({std::move(request), due});
    commit(std::move(lock));
    if (handler) handler(std::nullopt);
  }

 private:
  // Hands the prompt's answer back once; a prompt that is dropped unanswered counts as closed.
  class PromptAnswer {
   public:
    explicit PromptAnswer(std::weak_ptr<LinuxNotificationCenter> center)
        : center_(std::move(center)) {}
    ~PromptAnswer() {
      if (!answered_) finish(std::nullopt);
    }
    PromptAnswer(const PromptAnswer&) = delete;
    PromptAnswer& operator=(const PromptAnswer&) = delete;

    void give(bool granted) {
      if (std::exchange(answered_, true)) return;
      finish(granted);
    }

   private:
    void finish(std::optional<bool> granted) {
      if (auto center = center_.lock()) center->finish_asking(granted);
    }
    std::weak_ptr<LinuxNotificationCenter> center_;
    bool answered_ = false;
  };

  // The user's answer is remembered; a closed dialog is not an answer and asks again next time.
  void finish_asking(std::optional<bool> granted) {
    auto lock = lock_named(mutex_, kStateLockName);
    asking_ = false;
    auto waiting = std::exchange(waiting_for_answer_, {});
    if (granted) {
      state_.authorization = *granted ? kAuthorizationAuthorized : kAuthorizationDenied;
      commit(std::move(lock));
    } else {
      lock.unlock();
    }
    for (auto& waiter : waiting) {
      if (granted) {
        waiter(*granted, std::nullopt);
      } else {
        waiter(false, std::string(kPromptClosed));
      }
    }
  }

  // Ends a change made under `lock`: wakes the timer and writes the state file after the lock
  // is released. A write that fails leaves the file as it was; the centre carries on.
  void commit(std::unique_lock<std::mutex> lock) {
    const std::uint64_t generation = ++generation_;
    Json snapshot = state_json(state_);
    lock.unlock();
    wake_.notify_all();

    const auto guard = lock_named(file_mutex_, kStateFileLockName);
    // A later change may already be on disk; an older snapshot must not overwrite it.
    if (generation <= written_generation_) return;
    // A file that was there but could not be read is kept aside, never written over unseen;
    // while it cannot be moved, nothing is written.
    if (unreadable_on_disk_) {
      const auto kept = keep_unreadable_aside(state_file_, utc_now());
      if (!kept && !is_missing_file(kept.error())) return;
      unreadable_on_disk_ = false;
    }
    if (write_json_file(state_file_, snapshot)) written_generation_ = generation;
  }

  // Takes every due request: re-arms repeating ones and drops the others. Returns what is to
  // be shown; a delivery is recorded only once the desktop has shown it.
  std::vector<NotificationRequest> take_due_locked(std::uint64_t now) {
    std::vector<NotificationRequest> due;
    for (auto it = state_.pending.begin(); it != state_.pending.end();) {
      if (it->due_ms > now) {
        ++it;
        continue;
      }
      due.push_back(it->request);
      if (it->request.trigger.repeats) {
        // The next time on the request's own beat after now; a missed beat is not made up.
        const std::uint64_t step = interval_ms(it->request.trigger.seconds);
        it->due_ms = sat_add(it->due_ms, sat_mul((now - it->due_ms) / step + 1, step));
        ++it;
      } else {
        it = state_.pending.erase(it);
      }
    }
    return due;
  }

  // A newer delivery of the same request takes the place of the older one.
  void record_delivery_locked(const NotificationRequest& request, std::uint64_t now) {
    std::erase_if(state_.delivered, [&](const DeliveredEntry& entry) {
      return entry.identifier == request.identifier;
    });
    state_.delivered.push_back({request.identifier, request.content, now});
  }

  void run_timer() {
    auto lock = lock_named(mutex_, kStateLockName);
    while (!stop_) {
      const std::uint64_t now = unix_now_ms();
      std::vector<NotificationRequest> due = take_due_locked(now);
      if (!due.empty()) {
        commit(std::move(lock));
        // A reminder no desktop showed is not delivered: the reminder code reads deliveries as
        // shown and would move the next one on, and the page's own reminder would never come.
        std::vector<const NotificationRequest*> shown;
        for (const NotificationRequest& request : due) {
          if (show_desktop_notification(request.content)) shown.push_back(&request);
        }
        lock = lock_named(mutex_, kStateLockName);
        if (!shown.empty()) {
          for (const NotificationRequest* request : shown) record_delivery_locked(*request, now);
          commit(std::move(lock));
          lock = lock_named(mutex_, kStateLockName);
        }
        continue;
      }
      // Every pending request is due after now here.
      std::uint64_t sleep_ms = kLongestSleepMs;
      for (const PendingEntry& entry : state_.pending) {
        sleep_ms = std::min(sleep_ms, entry.due_ms - now);
      }
      const std::uint64_t seen = generation_;
      wake_.wait_for(lock, std::chrono::milliseconds(sleep_ms),
                     [&] { return stop_ || generation_ != seen; });
    }
  }

  const std::filesystem::path state_file_;

  std::mutex mutex_;  // guards everything below up to the file's
  std::condition_variable wake_;
  CenterState state_;
  std::uint64_t generation_ = 0;  // counts the changes
  bool stop_ = false;
  bool asking_ = false;
  std::vector<AuthorizationHandler> waiting_for_answer_;

  std::mutex file_mutex_;  // orders the writes of the state file
  std::uint64_t written_generation_ = 0;
  bool unreadable_on_disk_ = false;

  std::thread timer_;  // last: starts once everything above exists
};

}  // namespace

std::shared_ptr<NotificationCenter> make_system_notification_center(
    std::filesystem::path state_file) {
  return std::make_shared<LinuxNotificationCenter>(std::move(state_file));
}

void set_authorization_prompt(AuthorizationPrompt prompt) {
  PromptSlot& slot = prompt_slot();
  const auto guard = lock_named(slot.mutex, kPromptLockName);
  slot.prompt = std::move(prompt);
}

}  // namespace bw
