#pragma once

#include <span>

#include "bench_commands.hpp"

namespace bw::bench {

// The whole of a bench program's main: runs the subcommand named by argv[1] from `commands`,
// or prints their usage and returns 2.
int run_bench_main(const char* program, std::span<const BenchCommand> commands, int argc,
                   char** argv);

}  // namespace bw::bench
