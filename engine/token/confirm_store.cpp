#include "token/confirm_store.hpp"

#include "crypto/random.hpp"
#include "error/named_lock.hpp"
#include "token/selection_digest.hpp"

namespace bw {

ConfirmStore::ConfirmStore() : ConfirmStore(utc_now) {}

ConfirmStore::ConfirmStore(Clock clock) : clock_(std::move(clock)) {}

std::unique_lock<std::mutex> ConfirmStore::lock() {
  return lock_named(mutex_, "confirm store lock");
}

std::string ConfirmStore::issue_confirm_token(std::string selection_digest,
                                              std::uint64_t total_bytes) {
  std::string token = uuid_v4();
  ConfirmEntry entry{std::move(selection_digest), total_bytes,
                     add_seconds(clock_(), kTokenLifetimeSeconds)};
  const auto guard = lock();
  entries_.insert_or_assign(token, std::move(entry));
  return token;
}

std::expected<void, EngineError> ConfirmStore::verify_confirm_token(
    std::string_view token, std::vector<std::string> item_ids, std::uint64_t total_bytes) {
  sort_item_ids(item_ids);
  const std::string digest = selection_digest(item_ids);

  const auto guard = lock();
  const auto found = entries_.find(std::string(token));
  if (found == entries_.end()) return std::unexpected(EngineError::token_invalid());
  // Still valid at the very instant of expiry.
  if (found->second.expires_at < clock_()) {
    entries_.erase(found);
    return std::unexpected(EngineError::token_invalid());
  }
  if (found->second.selection_digest != digest || found->second.total_bytes != total_bytes) {
    return std::unexpected(EngineError::token_mismatch());
  }
  entries_.erase(found);
  return {};
}

}  // namespace bw
