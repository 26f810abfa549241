#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace bw::testing {

// Ids no account on the machine uses: the ordinary user a case runs as, and another one.
inline constexpr uid_t kOrdinaryUser = 4242;
inline constexpr uid_t kOtherUser = 4243;

// Runs `body` in a forked child that has become `uid` (its group the same, no supplementary
// groups) and returns what it returned; nullopt when the child could not become that user or
// did not end normally. Root is needed to become another user.
std::optional<std::string> run_as_user(uid_t uid, const std::function<std::string()>& body);

// Gives `root` and everything below it (links themselves, never followed) to `uid`.
void give_tree_to(const std::filesystem::path& root, uid_t uid);

// A module cache as the Go tool leaves it: below `root`, two modules of a few files each and a
// download folder, every folder then made 0555 and every file 0444 (`root` itself stays
// writable, as Go leaves its mod folder).
void write_read_only_module_cache(const std::filesystem::path& root);

}  // namespace bw::testing
