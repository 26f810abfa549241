/*
 * Implements the walk and du subcommands. Both take PATH and an optional limit in seconds, run one
 * sizing function on the path under that limit, time it, and print the result as one JSON line;
 * size_commands lists the two for the bench's main.
 */
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "bench_commands.hpp"
#include "sizing/sizing.hpp"

namespace bw::bench {
namespace {

constexpr double kDefaultLimitSeconds = 3600;

using Measure = PathSize (*)(const std::filesystem::path&, std::chrono::nanoseconds);

int run_measure(std::span<char* const> args, Measure measure, const char* usage) {
  double limit_s = 0;
  // One or two arguments are allowed. The limit, when given, is read from index 1, or else it is
  // kDefaultLimitSeconds, an hour. A bad limit prints the usage and returns 2.
  if (args.empty() || args.size() > 2 ||
      !parse_limit_seconds(args, 1, kDefaultLimitSeconds, limit_s)) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  const auto limit =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(limit_s));
  const auto start = std::chrono::steady_clock::now();
  const PathSize size = measure(args[0], limit);
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);

  nlohmann::ordered_json out;
  out["bytes"] = size.bytes;
  out["file_count"] = size.file_count;
  // A missing newest time prints null, and a time that system_time_to_ms cannot convert prints 0.
  out["newest_mtime_ms"] =
      size.newest_mtime ? nlohmann::ordered_json(system_time_to_ms(*size.newest_mtime).value_or(0))
                        : nlohmann::ordered_json(nullptr);
  out["permission_denied"] = size.permission_denied;
  out["incomplete"] = size.incomplete;
  out["timed_out"] = size.timed_out;
  out["ms"] = std::round(ms.count() * 1000) / 1000;
  std::puts(out.dump().c_str());
  return 0;
}

}  // namespace

int run_walk(std::span<char* const> args) {
  return run_measure(args, walk_size, "walk PATH [LIMIT_S]");
}
int run_du(std::span<char* const> args) { return run_measure(args, du_size, "du PATH [LIMIT_S]"); }

std::span<const BenchCommand> size_commands() {
  static constexpr std::array<BenchCommand, 2> commands{{
      {"walk", "walk PATH [LIMIT_S]", run_walk},
      {"du", "du PATH [LIMIT_S]", run_du},
  }};
  return commands;
}

}  // namespace bw::bench
