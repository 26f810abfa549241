// bw-bench invoke COMMAND [JSON]: calls one page command through the dispatcher on a fresh
// state and prints {"ok": REPLY} or {"error": TEXT}; events are printed as they come, one
// {"event": NAME, "payload": ...} a line.
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_commands.hpp"
#include "commands/dispatch.hpp"

namespace bw::bench {
namespace {

std::string compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

class PrintedReply : public ReplySink {
 public:
  void resolve(std::string json_value) override {
    answer(
        nlohmann::ordered_json{{"ok", nlohmann::ordered_json::parse(json_value, nullptr, false)}});
  }
  void reject(std::string message) override {
    answer(nlohmann::ordered_json{{"error", std::move(message)}});
  }
  std::future<nlohmann::ordered_json> answered() { return promise_.get_future(); }

 private:
  void answer(nlohmann::ordered_json value) {
    std::call_once(once_, [&] { promise_.set_value(std::move(value)); });
  }
  std::once_flag once_;
  std::promise<nlohmann::ordered_json> promise_;
};

class PrintedEvents : public EventEmitter {
 public:
  void emit(std::string_view event_name, std::string json_payload) noexcept override {
    const std::lock_guard lock(mutex_);
    std::puts(compact({{"event", std::string(event_name)},
                       {"payload", nlohmann::ordered_json::parse(json_payload, nullptr, false)}})
                  .c_str());
  }

 private:
  std::mutex mutex_;
};

}  // namespace

int run_invoke(std::span<char* const> args) {
  if (args.empty() || args.size() > 2) {
    std::fputs("usage: bw-bench invoke COMMAND [JSON]\n", stderr);
    return 2;
  }
  const CommandContext context{std::make_shared<AppState>(Settings{}),
                               std::make_shared<PrintedEvents>(), std::make_shared<Runtime>()};
  auto reply = std::make_shared<PrintedReply>();
  auto answered = reply->answered();
  InvokeCall call{args[0], JsonPayload{args.size() == 2 ? args[1] : "{}"}, reply};
  if (!handle_invoke(context, std::move(call))) {
    std::fprintf(stderr, "Command %s not found\n", args[0]);
    return 1;
  }
  const auto out = answered.get();
  std::puts(compact(out).c_str());
  return out.contains("ok") ? 0 : 1;
}

}  // namespace bw::bench
