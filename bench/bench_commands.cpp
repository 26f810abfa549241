#include "bench_commands.hpp"

#include <array>
#include <charconv>
#include <cstring>

namespace bw::bench {

int run_walk(std::span<char* const> args);
int run_du(std::span<char* const> args);
int run_large_files(std::span<char* const> args);
int run_scan(std::span<char* const> args);
int run_delete(std::span<char* const> args);
int run_invoke(std::span<char* const> args);

std::span<const BenchCommand> bench_commands() {
  static constexpr std::array<BenchCommand, 6> commands{{
      {"walk", "walk PATH [LIMIT_S]", run_walk},
      {"du", "du PATH [LIMIT_S]", run_du},
      {"large-files", "large-files", run_large_files},
      {"scan", "scan [--only ID]", run_scan},
      {"delete", "delete PATH", run_delete},
      {"invoke", "invoke COMMAND [JSON]", run_invoke},
  }};
  return commands;
}

bool parse_limit_seconds(std::span<char* const> args, std::size_t index, double fallback,
                         double& seconds) {
  if (args.size() <= index) {
    seconds = fallback;
    return true;
  }
  const char* text = args[index];
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, seconds);
  return ec == std::errc() && ptr == end && seconds >= 0;
}

}  // namespace bw::bench
