// bw-bench SUBCOMMAND ARGS...: runs one engine function as a whole process and prints one
// compact JSON object, so scripts can time it beside other tools.
#include <cstdio>
#include <span>
#include <string_view>

#include "bench_commands.hpp"

int main(int argc, char** argv) {
  const auto commands = bw::bench::bench_commands();
  if (argc >= 2) {
    const std::string_view name = argv[1];
    for (const auto& command : commands) {
      if (command.name == name)
        return command.run(std::span<char* const>(argv + 2, static_cast<std::size_t>(argc - 2)));
    }
  }
  std::fputs("usage:\n", stderr);
  for (const auto& command : commands)
    std::fprintf(stderr, "  bw-bench %.*s\n", static_cast<int>(command.usage.size()),
                 command.usage.data());
  return 2;
}
