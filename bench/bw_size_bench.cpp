// bw-size-bench walk|du ARGS...: the measuring subcommands of bw-bench in a program linked
// against the sizing code alone, so a timed walk does not also pay for loading the window
// toolkit and the network libraries that the command subcommands link.
#include "bench_main.hpp"

int main(int argc, char** argv) {
  return bw::bench::run_bench_main("bw-size-bench", bw::bench::size_commands(), argc, argv);
}
