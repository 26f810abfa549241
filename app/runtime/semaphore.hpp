#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace bw {

// A counting semaphore whose permits are values: a permit can be handed to another thread
// (a blocking job) and is given back when it is dropped, wherever that happens.
class CountingSemaphore : public std::enable_shared_from_this<CountingSemaphore> {
 public:
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : owner_(std::move(other.owner_)) {}
    Permit& operator=(Permit&& other) noexcept;
    ~Permit() { release(); }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;

    bool held() const { return owner_ != nullptr; }
    void release();

   private:
    friend class CountingSemaphore;
    explicit Permit(std::shared_ptr<CountingSemaphore> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<CountingSemaphore> owner_;
  };

  // Built only through make_shared, so permits can keep it alive.
  static std::shared_ptr<CountingSemaphore> create(std::size_t permits);

  // Waits for a permit; nullopt when `stop` is requested first.
  std::optional<Permit> acquire(std::stop_token stop = {});
  std::optional<Permit> try_acquire();

  std::size_t available() const;

 private:
  struct Key {};

 public:
  CountingSemaphore(Key, std::size_t permits) : available_(permits) {}

 private:
  void give_back();

  mutable std::mutex mutex_;
  std::condition_variable_any released_;
  std::size_t available_;
};

// clamp(processors available to the process, 2, 4); 2 when the system does not say.
std::size_t scan_permit_count();

}  // namespace bw
