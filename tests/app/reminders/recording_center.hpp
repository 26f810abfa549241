#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_bundle.hpp"
#include "platform/notification_center.hpp"

namespace bw::testing {

// A notification centre that answers on the caller's thread from what the test put in it, and
// records every change asked of it.
class RecordingCenter final : public NotificationCenter {
 public:
  int authorization = kAuthorizationAuthorized;
  // What a permission request answers; nullopt releases the completion unanswered.
  std::optional<bool> authorization_answer = true;
  // False: every completion is released unanswered, as by a centre that never replies.
  bool answers = true;
  // The error text an add_request completion receives.
  std::optional<std::string> add_error;

  std::vector<NotificationRequest> pending;
  std::vector<DeliveredNotification> delivered;

  std::vector<NotificationRequest> added;
  std::vector<std::vector<std::string>> removals;
  int status_reads = 0;
  int authorization_requests = 0;

  void get_notification_settings(StatusHandler handler) override {
    ++status_reads;
    if (answers) handler(authorization);
  }
  void request_authorization(unsigned, AuthorizationHandler handler) override {
    ++authorization_requests;
    if (answers && authorization_answer) handler(*authorization_answer, std::nullopt);
  }
  void get_pending_requests(PendingHandler handler) override {
    if (answers) handler(pending);
  }
  void get_delivered_notifications(DeliveredHandler handler) override {
    if (answers) handler(delivered);
  }
  void remove_pending_requests(std::vector<std::string> identifiers) override {
    std::erase_if(pending, [&](const NotificationRequest& r) {
      return std::find(identifiers.begin(), identifiers.end(), r.identifier) != identifiers.end();
    });
    removals.push_back(std::move(identifiers));
  }
  void add_request(NotificationRequest request, AddHandler handler) override {
    added.push_back(request);
    if (!add_error) {
      std::erase_if(pending, [&](const NotificationRequest& r) {
        return r.identifier == request.identifier;
      });
      pending.push_back(request);
    }
    if (handler && answers) handler(add_error);
  }
};

// Installs a recording centre, and the program as if it ran from an installed bundle, for the
// life of the object.
class ScopedCenter {
 public:
  explicit ScopedCenter(bool in_bundle = true) : center_(std::make_shared<RecordingCenter>()) {
    set_notification_center(center_);
    if (in_bundle) {
      set_bundle_executable_path("/Applications/Brackenwolde.app/Contents/MacOS/brackenwolde");
    }
  }
  ~ScopedCenter() {
    set_bundle_executable_path(std::nullopt);
    set_notification_center(nullptr);
  }
  ScopedCenter(const ScopedCenter&) = delete;
  ScopedCenter& operator=(const ScopedCenter&) = delete;

  RecordingCenter& operator*() const { return *center_; }
  RecordingCenter* operator->() const { return center_.get(); }

 private:
  std::shared_ptr<RecordingCenter> center_;
};

}  // namespace bw::testing
