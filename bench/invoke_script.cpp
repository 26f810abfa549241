/*
 * Turns one line of a `bw-bench invoke` script into a ScriptLine, or into a message saying what is
 * wrong with it. read_members reads only the top-level members of the JSON object into LineMembers
 * and refuses unknown or repeated keys. parse_script_line then picks the form. Any of id, cmd,
 * args or bytes makes the line a call, which call_line checks. Otherwise exactly one of sleep_ms
 * or wait must be present. The text of `args` is kept as written and is left for the command to
 * decode.
 */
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
bool store(const JsonDocument& doc, const JsonValue& value, std::string_view key,
           std::optional<T>& slot, Read read, std::string& error) {
  // A key seen twice fails here instead of the later value winning, so {"id":1,"id":2} is refused.
  if (slot) {
    error = fmt::format("duplicate member `{}`", key);
    return false;
  }
  auto read_value = read(doc, value);
  if (!read_value) {
    error = fmt::format("member `{}`: {}", key, read_value.error().message);
    return false;
  }
  slot = std::move(*read_value);
  return true;
}

// The value's text exactly as written; null stands for no arguments, as on the page, where
// the bridge sends `args ?? {}`.
JsonResult<std::string> read_raw_value(const JsonDocument& doc, const JsonValue& value) {
  if (value.kind == JsonKind::null) return std::string("{}");
  // start and end are offsets into the line's text, so the slice is the value byte for byte, with
  // its escapes and nesting kept.
  return std::string(doc.text.substr(value.start, value.end - value.start));
}

std::expected<LineMembers, std::string> read_members(std::string_view line) {
  // The members only: what `args` holds is read by the command it goes to.
  auto doc = read_json_members(line);
  if (!doc) return fault(doc.error().message);
  const JsonValue& object = doc->root;
  if (object.kind != JsonKind::object)
    return fault(json_wrong_type(*doc, object, "an object").message);
  LineMembers members;
  std::string error;
  // keys[i] names elements[i]. Members are checked in the order written, and the first failure
  // ends the read.
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    const std::string& name = object.keys[i].name;
    const JsonValue& value = object.elements[i];
    bool stored = false;
    if (name == "id") {
      stored = store(*doc, value, name, members.id, read_count_value, error);
    } else if (name == "cmd") {
      stored = store(*doc, value, name, members.cmd, read_text_value, error);
    } else if (name == "args") {
      stored = store(*doc, value, name, members.args, read_raw_value, error);
    } else if (name == "bytes") {
      stored = store(*doc, value, name, members.bytes, read_text_value, error);
    } else if (name == "sleep_ms") {
      stored = store(*doc, value, name, members.sleep_ms, read_count_value, error);
    } else if (name == "wait") {
      stored = store(*doc, value, name, members.wait, read_text_value, error);
    } else {
      // stored stays false, so an unknown name ends the read with this message.
      error = fmt::format("unknown member `{}`", name);
    }
    if (!stored) return fault(std::move(error));
  }
  return members;
}

LineResult call_line(LineMembers members) {
  // A call line may hold only call members, so {"id":1,"cmd":"x","wait":"idle"} fails here instead
  // of being run as a call.
  if (members.sleep_ms || members.wait) {
    return fault("a call cannot also hold `sleep_ms` or `wait`");
  }
  if (!members.id) return fault("a call needs an `id`");
  if (!members.cmd) return fault("a call needs a `cmd`");
  if (members.args && members.bytes) return fault("a call holds `args` or `bytes`, not both");
  // With neither args nor bytes, the command receives an empty object, the same as an `args` of
  // null.
  ScriptCall call{*members.id, std::move(*members.cmd), JsonPayload{"{}"}};
  if (members.args) {
    call.payload = JsonPayload{std::move(*members.args)};
  } else if (members.bytes) {
    // The text's chars are copied into the payload as raw bytes instead of JSON.
    call.payload = BytesPayload{{members.bytes->begin(), members.bytes->end()}};
  }
  return call;
}

}  // namespace

std::expected<ScriptLine, std::string> parse_script_line(std::string_view line) {
  auto members = read_members(line);
  if (!members) return fault(std::move(members.error()));
  // This is checked first, so a line holding both a call member and sleep_ms reaches call_line and
  // gets its message, not the one below.
  if (members->any_call_member()) return call_line(std::move(*members));
  if (members->sleep_ms && members->wait)
    return fault("a line holds `sleep_ms` or `wait`, not both");
  if (members->sleep_ms) {
    // kMaxSleepMs is 3,600,000, so 3600000 passes and 3600001 fails.
    if (*members->sleep_ms > kMaxSleepMs) {
      return fault(fmt::format("`sleep_ms` is at most {}", kMaxSleepMs));
    }
    return ScriptSleep{std::chrono::milliseconds(*members->sleep_ms)};
  }
  if (members->wait) {
    if (*members->wait != "idle") return fault("`wait` takes only \"idle\"");
    return ScriptWaitIdle{};
  }
  // Only an empty object gets here, since every other member is a call member, sleep_ms or wait,
  // or has already failed as unknown.
  return fault("expected a call (`id`, `cmd`), `sleep_ms` or `wait`");
}

bool is_blank_line(std::string_view line) {
  // An empty line counts as blank, and so does a lone \r, so a script with CRLF line endings may
  // hold empty lines.
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace bw::bench
