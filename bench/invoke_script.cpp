#include "invoke_script.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "settings/json_reader.hpp"

namespace bw::bench {
namespace {

using LineResult = std::expected<ScriptLine, std::string>;

// The members a line may hold, each at most once.
struct LineMembers {
  std::optional<std::uint64_t> id;
  std::optional<std::string> cmd;
  std::optional<std::string> args;  // the value's JSON text as written
  std::optional<std::string> bytes;
  std::optional<std::uint64_t> sleep_ms;
  std::optional<std::string> wait;

  bool any_call_member() const { return id || cmd || args || bytes; }
};

std::unexpected<std::string> fault(std::string text) { return std::unexpected(std::move(text)); }

// Stores one member's value; false with `error` set when the value is not what the key takes.
template <typename T, typename Read>
bool store(JsonReader& reader, std::string_view key, std::optional<T>& slot, Read read,
           std::string& error) {
  if (slot) {
    error = fmt::format("duplicate member `{}`", key);
    return false;
  }
  auto value = read(reader);
  if (!value) {
    error = fmt::format("member `{}`: {}", key, value.error().message);
    return false;
  }
  slot = std::move(*value);
  return true;
}

// The value's text exactly as written; null stands for no arguments, as on the page, where
// the bridge sends `args ?? {}`.
JsonResult<std::string> read_raw_value(JsonReader& reader, std::string_view line) {
  auto kind = reader.begin_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  const std::size_t start = reader.offset();
  if (auto skipped = reader.skip_value(); !skipped) {
    return std::unexpected(std::move(skipped.error()));
  }
  if (*kind == JsonKind::null) return std::string("{}");
  return std::string(line.substr(start, reader.offset() - start));
}

std::expected<LineMembers, std::string> read_members(std::string_view line) {
  JsonReader reader(line);
  auto kind = reader.begin_value();
  if (!kind) return fault(kind.error().message);
  if (*kind != JsonKind::object) return fault(reader.wrong_type(*kind, "an object").message);
  if (auto entered = reader.enter_object(); !entered) return fault(entered.error().message);
  LineMembers members;
  std::string error;
  while (true) {
    auto key = reader.next_key();
    if (!key) return fault(key.error().message);
    if (!*key) break;
    if (auto colon = reader.expect_colon(); !colon) return fault(colon.error().message);
    const std::string& name = **key;
    bool stored = false;
    if (name == "id") {
      stored = store(reader, name, members.id, read_count_value, error);
    } else if (name == "cmd") {
      stored = store(reader, name, members.cmd, read_text_value, error);
    } else if (name == "args") {
      stored = store(
          reader, name, members.args, [&](JsonReader& r) { return read_raw_value(r, line); },
          error);
    } else if (name == "bytes") {
      stored = store(reader, name, members.bytes, read_text_value, error);
    } else if (name == "sleep_ms") {
      stored = store(reader, name, members.sleep_ms, read_count_value, error);
    } else if (name == "wait") {
      stored = store(reader, name, members.wait, read_text_value, error);
    } else {
      error = fmt::format("unknown member `{}`", name);
    }
    if (!stored) return fault(std::move(error));
  }
  if (auto end = reader.expect_end(); !end) return fault(end.error().message);
  return members;
}

LineResult call_line(LineMembers members) {
  if (members.sleep_ms || members.wait) {
    return fault("a call cannot also hold `sleep_ms` or `wait`");
  }
  if (!members.id) return fault("a call needs an `id`");
  if (!members.cmd) return fault("a call needs a `cmd`");
  if (members.args && members.bytes) return fault("a call holds `args` or `bytes`, not both");
  ScriptCall call{*members.id, std::move(*members.cmd), JsonPayload{"{}"}};
  if (members.args) {
    call.payload = JsonPayload{std::move(*members.args)};
  } else if (members.bytes) {
    call.payload = BytesPayload{{members.bytes->begin(), members.bytes->end()}};
  }
  return call;
}

}  // namespace

std::expected<ScriptLine, std::string> parse_script_line(std::string_view line) {
  auto members = read_members(line);
  if (!members) return fault(std::move(members.error()));
  if (members->any_call_member()) return call_line(std::move(*members));
  if (members->sleep_ms && members->wait)
    return fault("a line holds `sleep_ms` or `wait`, not both");
  if (members->sleep_ms) {
    if (*members->sleep_ms > kMaxSleepMs) {
      return fault(fmt::format("`sleep_ms` is at most {}", kMaxSleepMs));
    }
    return ScriptSleep{std::chrono::milliseconds(*members->sleep_ms)};
  }
  if (members->wait) {
    if (*members->wait != "idle") return fault("`wait` takes only \"idle\"");
    return ScriptWaitIdle{};
  }
  return fault("expected a call (`id`, `cmd`), `sleep_ms` or `wait`");
}

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace bw::bench
