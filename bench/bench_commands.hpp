#pragma once

#include <span>
#include <string_view>

namespace bw::bench {

// One subcommand of bw-bench: gets its own arguments (after the name), returns the exit code.
struct BenchCommand {
  std::string_view name;
  std::string_view usage;
  int (*run)(std::span<char* const> args);
};

std::span<const BenchCommand> bench_commands();
// walk and du alone (bw-size-bench).
std::span<const BenchCommand> size_commands();

// Parses an optional limit in seconds (fractions allowed); `fallback` when absent.
bool parse_limit_seconds(std::span<char* const> args, std::size_t index, double fallback,
                         double& seconds);

}  // namespace bw::bench
