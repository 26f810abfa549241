/*
 * Keeps single-use confirm tokens in a map keyed by a fresh UUID, each bound to a selection
 * digest, a byte total and an expiry five minutes after issue. Issuing prunes before inserting;
 * verifying rebuilds the digest from the item ids and removes the token only when it has expired
 * or matches.
 */
#include "token/confirm_store.hpp"

#include <algorithm>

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
  // The clock is read once, before the lock, so the new token's expiry and the pruning instant
  // come from the same reading.
  const UtcTime now = clock_();
  ConfirmEntry entry{std::move(selection_digest), total_bytes,
                     add_seconds(now, kTokenLifetimeSeconds)};
  const auto guard = lock();
  drop_stale_entries(now);
  entries_.insert_or_assign(token, IssuedEntry{std::move(entry), ++issued_count_});
  return token;
}

void ConfirmStore::drop_stale_entries(UtcTime now) {
  std::erase_if(entries_, [&](const auto& item) { return item.second.entry.expires_at < now; });
  // After expired entries go, while 64 remain the lowest issue number is removed, leaving 63 and
  // room for the new token.
  while (entries_.size() >= kMaxTokens) {
    entries_.erase(std::ranges::min_element(
        entries_, {}, [](const auto& item) { return item.second.issue_number; }));
  }
}

std::expected<void, EngineError> ConfirmStore::verify_confirm_token(
    std::string_view token, std::vector<std::string> item_ids, std::uint64_t total_bytes) {
  // Sorting first makes the digest independent of the order the ids arrive in.
  sort_item_ids(item_ids);
  const std::string digest = selection_digest(item_ids);

  const auto guard = lock();
  const auto found = entries_.find(std::string(token));
  if (found == entries_.end()) return std::unexpected(EngineError::token_invalid());
  // Still valid at the very instant of expiry.
  const ConfirmEntry& entry = found->second.entry;
  if (entry.expires_at < clock_()) {
    entries_.erase(found);
    return std::unexpected(EngineError::token_invalid());
  }
  if (entry.selection_digest != digest || entry.total_bytes != total_bytes) {
    return std::unexpected(EngineError::token_mismatch());
  }
  entries_.erase(found);
  return {};
}

}  // namespace bw
