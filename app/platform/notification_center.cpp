/*
 * Holds the process's one notification centre in a mutex-guarded slot, built from the system on
 * first request and replaceable by tests. Callers share ownership, so a centre that is swapped out
 * stays alive while anyone still holds it.
 */
#include "platform/notification_center.hpp"

#include <mutex>
#include <utility>

#include "error/named_lock.hpp"
#include "support/home.hpp"

namespace bw {
namespace {

struct CenterSlot {
  std::mutex mutex;
  std::shared_ptr<NotificationCenter> center;
};

CenterSlot& center_slot() {
  static CenterSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<NotificationCenter> notification_center() {
  CenterSlot& slot = center_slot();
  const auto guard = lock_named(slot.mutex, "notification centre slot lock");
  if (!slot.center) {
    slot.center = make_system_notification_center(app_support_dir() / "notifications.json");
  }
  return slot.center;
}

void set_notification_center(std::shared_ptr<NotificationCenter> center) {
  CenterSlot& slot = center_slot();
  std::shared_ptr<NotificationCenter> old;
  {
    const auto guard = lock_named(slot.mutex, "notification centre slot lock");
    // `old` takes the previous centre so that its release happens when the function returns, after
    // the lock is gone.
    old = std::exchange(slot.center, std::move(center));
  }
  // The old centre may stop a thread of its own; that happens outside the lock.
}

}  // namespace bw
