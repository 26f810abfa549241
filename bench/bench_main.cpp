#include "bench_main.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace bw::bench {

int run_bench_main(const char* program, std::span<const BenchCommand> commands, int argc,
                   char** argv) {
  if (argc >= 2) {
    const std::string_view name = argv[1];
    for (const auto& command : commands) {
      if (command.name == name)
        return command.run(std::span<char* const>(argv + 2, static_cast<std::size_t>(argc - 2)));
    }
  }
  std::fputs("usage:\n", stderr);
  for (const auto& command : commands)
    std::fprintf(stderr, "  %s %.*s\n", program, static_cast<int>(command.usage.size()),
                 command.usage.data());
  return 2;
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
