// bw-bench delete PATH: removes PATH for good the way a permanent clean does and prints
// {"ok": true, "freed_bytes": N} or {"error": TEXT, "freed_bytes": N}, so scripts can time it
// beside `rm -rf`.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bench_commands.hpp"
#include "removal/delete_permanently.hpp"

namespace bw::bench {

int run_delete(std::span<char* const> args) {
  if (args.size() != 1) {
    std::fputs("usage: bw-bench delete PATH\n", stderr);
    return 2;
  }
  const auto removed = delete_permanently(args[0]);
  nlohmann::ordered_json out;
  if (removed) {
    out["ok"] = true;
    out["freed_bytes"] = removed->freed_bytes;
  } else {
    out["error"] = removed.error().reason;
    out["freed_bytes"] = removed.error().freed_bytes;
  }
  std::puts(out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  return removed ? 0 : 1;
}

}  // namespace bw::bench
