#include "bench_main.hpp"

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "process/child_process.hpp"

namespace bw::bench {
namespace {

// A logout, a closed terminal or a kill ends the bench, and every tool it started first. The
// signals are blocked before any other thread starts, so only the waiting thread takes them.
void end_on_termination_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal_number);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    end_started_process_groups();
    std::_Exit(128 + received);
  }).detach();
}

}  // namespace

int run_bench_main(const char* program, std::span<const BenchCommand> commands, int argc,
                   char** argv) {
  end_on_termination_signals();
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
