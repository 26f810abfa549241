/*
 * Lists bw-bench's subcommands with their usage text and entry functions. run_bench_main matches
 * argv[1] against these names and, on no match, prints each usage in this order.
 */
#include "bench_commands.hpp"

#include <array>

namespace bw::bench {

int run_walk(std::span<char* const> args);
int run_du(std::span<char* const> args);
int run_large_files(std::span<char* const> args);
int run_scan(std::span<char* const> args);
int run_delete(std::span<char* const> args);
int run_invoke(std::span<char* const> args);

// Printed after the program name through %.*s, so the continuation lines carry their own
// indentation.
constexpr std::string_view kInvokeUsage =
    "invoke < SCRIPT\n"
    "      one JSON object a line: {\"id\":N,\"cmd\":NAME,\"args\":{...}} (args absent: {}),\n"
    "      {\"id\":N,\"cmd\":NAME,\"bytes\":TEXT} (a raw byte payload), {\"sleep_ms\":N},\n"
    "      {\"wait\":\"idle\"} (every call answered, no job running); blank lines are skipped.\n"
    "      Prints {\"id\":N,\"ok\":VALUE}, {\"id\":N,\"err\":TEXT} and\n"
    "      {\"event\":NAME,\"payload\":VALUE} a line as they happen; at the end waits for idle\n"
    "      and exits 0. A line of any other form is reported on stderr with its number; the\n"
    "      script stops there (later lines may rely on it), open calls are waited for, exit 2.";

std::span<const BenchCommand> bench_commands() {
  // Static storage keeps the returned span valid after the call; the order here is the order the
  // usage lines print.
  static constexpr std::array<BenchCommand, 6> commands{{
      {"walk", "walk PATH [LIMIT_S]", run_walk},
      {"du", "du PATH [LIMIT_S]", run_du},
      {"large-files", "large-files", run_large_files},
      {"scan", "scan [--timeline] [--only ID]", run_scan},
      {"delete", "delete PATH", run_delete},
      {"invoke", kInvokeUsage, run_invoke},
  }};
  return commands;
}

}  // namespace bw::bench
