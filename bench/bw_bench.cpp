// bw-bench SUBCOMMAND ARGS...: runs one engine function as a whole process and prints one
// compact JSON object, so scripts can time it beside other tools.
#include "bench_main.hpp"

int main(int argc, char** argv) {
  return bw::bench::run_bench_main("bw-bench", bw::bench::bench_commands(), argc, argv);
}
