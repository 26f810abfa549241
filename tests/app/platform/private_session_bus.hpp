#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_home.hpp"

namespace bw::testing {

// A session bus of the test's own: `dbus-daemon --session` listening in a temporary folder,
// stopped when the object dies.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

struct ShownNotification {
  std::string app_name;
  std::string summary;
  std::string body;
};

// Stands in for the desktop's notification service on a bus: owns
// org.freedesktop.Notifications and records every Notify call, served on a thread of its own.
class FakeNotificationService {
 public:
  explicit FakeNotificationService(const std::string& bus_address);
  ~FakeNotificationService();
  FakeNotificationService(const FakeNotificationService&) = delete;
  FakeNotificationService& operator=(const FakeNotificationService&) = delete;

  // What was shown once `count` notifications came, or what came before `limit` passed.
  std::vector<ShownNotification> wait_for(std::size_t count, std::chrono::seconds limit);

  // Called on the service's thread.
  void record(ShownNotification shown);

 private:
  void serve(std::string bus_address);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool failed_ = false;
  void* loop_ = nullptr;  // the service thread's GMainLoop
  std::vector<ShownNotification> shown_;
  std::thread thread_;
};

}  // namespace bw::testing
