#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/engine_error.hpp"
#include "time/utc_time.hpp"

namespace bw {

// What one confirm token stands for.
struct ConfirmEntry {
  std::string selection_digest;
  std::uint64_t total_bytes = 0;
  UtcTime expires_at;
};

// Single-use confirm tokens: a preview issues one bound to exactly the selection and total it
// showed; the clean must present it with the same selection and total within five minutes.
// The map is guarded by "confirm store lock", held only around the map access.
class ConfirmStore {
 public:
  using Clock = std::function<UtcTime()>;

  static constexpr std::int64_t kTokenLifetimeSeconds = 300;
  // Previews that are never run leave their tokens behind; past this many the oldest go first.
  static constexpr std::size_t kMaxTokens = 64;

  ConfirmStore();
  // Tests pass their own clock; production uses the system clock.
  explicit ConfirmStore(Clock clock);

  // Stores a new token for the selection's digest and total and returns it. Expired tokens are
  // dropped then, and the oldest ones while the store is full.
  std::string issue_confirm_token(std::string selection_digest, std::uint64_t total_bytes);

  // Succeeds once for a token presented with the selection (in any order) and the total it was
  // issued for, before it expires. An unknown or expired token is `TokenInvalid` (an expired
  // one is removed); a known token with another selection or total is `TokenMismatch` and
  // stays usable.
  std::expected<void, EngineError> verify_confirm_token(std::string_view token,
                                                        std::vector<std::string> item_ids,
                                                        std::uint64_t total_bytes);

 private:
  std::unique_lock<std::mutex> lock();
  // Called with the lock held.
  void drop_stale_entries(UtcTime now);

  // An entry with its place in the order of issue, so the latest are the ones kept.
  struct IssuedEntry {
    ConfirmEntry entry;
    std::uint64_t issue_number = 0;
  };

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, IssuedEntry> entries_;
  std::uint64_t issued_count_ = 0;
};

}  // namespace bw
