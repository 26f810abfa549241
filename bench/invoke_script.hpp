#pragma once
// The lines of a `bw-bench invoke` script: one JSON object a line, each a call, a pause or a
// wait for idle.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "platform/shell_bridge.hpp"

namespace bw::bench {

// {"id": N, "cmd": NAME, "args": VALUE} or {"id": N, "cmd": NAME, "bytes": TEXT}
struct ScriptCall {
  std::uint64_t id = 0;
  std::string name;
  InvokePayload payload;
};

// {"sleep_ms": N}
struct ScriptSleep {
  std::chrono::milliseconds duration{0};
};

// {"wait": "idle"}
struct ScriptWaitIdle {};

using ScriptLine = std::variant<ScriptCall, ScriptSleep, ScriptWaitIdle>;

// The longest pause a script may ask for: one hour.
inline constexpr std::uint64_t kMaxSleepMs = 3'600'000;

// Reads one line. The failure is a complete description of what is wrong with it.
std::expected<ScriptLine, std::string> parse_script_line(std::string_view line);

// True for a line of white space only, which a script may hold between its lines.
bool is_blank_line(std::string_view line);

}  // namespace bw::bench
