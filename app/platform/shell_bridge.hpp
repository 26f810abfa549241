#pragma once
// The two seams between the window shell and the commands: a call from the page with its reply
// channel, and the emitter through which the native side sends events to every listener of the
// page. The shell implements both on GTK/WebKit; tests and the headless driver implement them on
// plain standard streams.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bw {

// The arguments as the page sent them: the JSON text of one value (normally an object), kept as
// text so that readers that must see duplicate keys or number spelling can read it strictly.
struct JsonPayload {
  std::string text;
};

// A raw byte payload; no command accepts one where it needs an argument.
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};

using InvokePayload = std::variant<JsonPayload, BytesPayload>;

// Answered exactly once, from any thread. `resolve` takes the compact JSON text of the reply
// value; `reject` takes the bare message text, which the page receives as a JSON string.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void resolve(std::string json_value) = 0;
  virtual void reject(std::string message) = 0;
};

// The rejection of a call whose name nothing answers: "Command NAME not found", NAME being the
// whole name the page called ("plugin:dialog|open" for a facility's operation).
inline std::string command_not_found_message(std::string_view name) {
  std::string message = "Command ";
  message += name;
  message += " not found";
  return message;
}

struct InvokeCall {
  std::string name;
  InvokePayload payload;
  std::shared_ptr<ReplySink> reply;
};

// Sends one event to every listener of the page. Callable from any thread; failures (no page,
// a closed window) are ignored.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(std::string_view event_name, std::string json_payload) noexcept = 0;
};

}  // namespace bw
