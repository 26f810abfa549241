#pragma once

#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "error/named_lock.hpp"

namespace bw {

// A value behind a mutual-exclusion lock that has a name. When a holder fails (an exception
// leaves the holding scope), the lock is marked broken, and the next attempt to take it ends
// the process with the lock's name: the value may be half-changed and nobody may trust it.
template <typename T>
class NamedLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        owner_->broken_ = true;
      }
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class NamedLock;
    Guard(NamedLock& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}

    NamedLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  template <typename... Args>
  explicit NamedLock(std::string_view name, Args&&... args)
      : name_(name), value_(std::forward<Args>(args)...) {}
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes the lock; a broken lock ends the process with the lock's name.
  Guard lock() { return lock_as(name_); }

  // The same, where the system's texts give this use of the lock another name.
  Guard lock_as(std::string_view message) {
    auto lock = lock_named(mutex_, message);
    if (broken_) fatal_error(message);
    return Guard(*this, std::move(lock));
  }

  std::string_view name() const { return name_; }

 private:
  std::string_view name_;
  std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

}  // namespace bw
