/*
 * Implements the counting semaphore as a count and a condition variable under one mutex. Each
 * permit holds a shared_ptr to its semaphore, so the semaphore lives as long as any permit does.
 * Releasing or dropping a permit adds one to the count and wakes one waiter. The scan permit count
 * comes from the process's CPU affinity.
 */
#include "runtime/semaphore.hpp"

#include <sched.h>

#include <algorithm>

#include "error/named_lock.hpp"

namespace bw {
namespace {
constexpr std::string_view kLockName = "semaphore lock";
}

CountingSemaphore::Permit& CountingSemaphore::Permit::operator=(Permit&& other) noexcept {
  // Self-move is skipped; otherwise the permit held before is given back first, so it is never
  // lost.
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

void CountingSemaphore::Permit::release() {
  if (owner_) {
    owner_->give_back();
    owner_.reset();
  }
}

std::shared_ptr<CountingSemaphore> CountingSemaphore::create(std::size_t permits) {
  return std::make_shared<CountingSemaphore>(Key{}, permits);
}

std::optional<CountingSemaphore::Permit> CountingSemaphore::acquire(std::stop_token stop) {
  auto lock = lock_named(mutex_, kLockName);
  // The stop-aware wait returns false when stop is requested before a permit is free; the count is
  // left unchanged then.
  if (!released_.wait(lock, stop, [&] { return available_ > 0; })) return std::nullopt;
  --available_;
  return Permit(shared_from_this());
}

std::optional<CountingSemaphore::Permit> CountingSemaphore::try_acquire() {
  auto lock = lock_named(mutex_, kLockName);
  if (available_ == 0) return std::nullopt;
  --available_;
  return Permit(shared_from_this());
}

std::size_t CountingSemaphore::available() const {
  auto lock = lock_named(mutex_, kLockName);
  return available_;
}

void CountingSemaphore::give_back() {
  {
    auto lock = lock_named(mutex_, kLockName);
    ++available_;
  }
  released_.notify_one();
}

std::size_t scan_permit_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return 2;
  const int processors = CPU_COUNT(&allowed);
  if (processors <= 0) return 2;
  // For example, 8 allowed processors give 4 and 1 gives 2.
  return std::clamp<std::size_t>(static_cast<std::size_t>(processors), 2, 4);
}

}  // namespace bw
