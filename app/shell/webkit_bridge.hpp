#pragma once
// The native half of the page bridge on WebKitGTK: the script message handler with reply that
// receives {cmd, payload} from the injected script, the reply sink that answers it from any
// thread, and the emitter that delivers events through the page's __dispatch.

#include <functional>
#include <memory>

#include <webkit2/webkit2.h>

#include "platform/shell_bridge.hpp"

namespace bw {

inline constexpr char kBridgeHandlerName[] = "brackenwolde";

// Runs `task` on the main thread: at once when called there, else from the main loop.
void run_on_main_thread(std::function<void()> task);

// Injects the bridge script and registers the handler; every call goes to `on_call`.
void install_bridge(WebKitUserContentManager* content_manager,
                    std::function<void(InvokeCall)> on_call);

class WebViewEmitter final : public EventEmitter {
 public:
  explicit WebViewEmitter(WebKitWebView* view);
  ~WebViewEmitter() override;
  void emit(std::string_view event_name, std::string json_payload) noexcept override;
  // Stops delivery (the view is going away).
  void detach();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace bw
