/*
 * Connects the page's injected script to native handlers and back. install_bridge injects the
 * script and routes each script message with reply to on_message_with_reply, which checks for
 * string cmd and payload properties and hands an InvokeCall with a shared ScriptReplySink to
 * on_call. The sink may be answered from any thread: the first resolve or reject wins, and the
 * WebKit reply is made through run_on_main_thread. WebViewEmitter turns each event into a
 * __dispatch script run on the main thread, and drops events once detached.
 */
#include "shell/webkit_bridge.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge_script.hpp"
#include "shell/js_string.hpp"

namespace bw {
namespace {

// Runs the heap-held task once; G_SOURCE_REMOVE stops the main context from calling it again, and
// delete_task then frees it.
gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// An error text goes to the page as a C string: a NUL in it (a name the page sent, echoed)
// is shown as its control picture rather than ending the message there.
std::string visible_nuls(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\0') {
      // U+2400 is written as three UTF-8 bytes, so "a\0b" becomes "a", the symbol, "b", and no NUL
      // is left for c_str to stop at.
      shown += "\u2400";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Answers one postMessage promise. WebKit's reply object may only be touched on the main
// thread, so answers from other threads travel there first.
class ScriptReplySink final : public ReplySink {
 public:
  // Takes its own references on the reply and the context so they outlive the signal handler's
  // return; finish or release drops them.
  ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~ScriptReplySink() override {
    // Dropped unanswered (a handler gave up): the page must not wait for ever.
    if (!answered_.exchange(true)) {
      finish(reply_, context_, false, "The call ended without a reply");
    } else {
      release(reply_, context_);
    }
  }

  void resolve(std::string json_value) override {
    // Only the first of resolve, reject and the destructor gets past this exchange; later answers
    // return at once.
    if (answered_.exchange(true)) return;
    // The pointers move into the task and are nulled here, so the destructor finds nothing left to
    // release.
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* context = std::exchange(context_, nullptr);
    run_on_main_thread(
        [reply, context, text = std::move(json_value)] { finish(reply, context, true, text); });
  }

  void reject(std::string message) override {
    if (answered_.exchange(true)) return;
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* context = std::exchange(context_, nullptr);
    run_on_main_thread(
        [reply, context, text = std::move(message)] { finish(reply, context, false, text); });
  }

 private:
  static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
    if (reply != nullptr) webkit_script_message_reply_unref(reply);
    if (context != nullptr) g_object_unref(context);
  }

  static void finish(WebKitScriptMessageReply* reply, JSCContext* context, bool ok,
                     const std::string& text) {
    if (reply == nullptr) return;
    if (ok) {
      // The JSON text goes to the page as a string value, not as a parsed object.
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, visible_nuls(text).c_str());
    }
    release(reply, context);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// A missing or non-text property clears `ok` and yields an empty string. `ok` is only ever
// cleared, so it stays false if either the cmd or the payload read failed.
std::string string_property(JSCValue* object, const char* name, bool& ok) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> text = js_string_text(value);
  if (value != nullptr) g_object_unref(value);
  if (!text) ok = false;
  return std::move(text).value_or(std::string());
}

gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer user_data) {
  // user_data is the std::function that install_bridge allocated.
  auto& on_call = *static_cast<std::function<void(InvokeCall)>*>(user_data);
  // Made before the message is checked, so a malformed call still gets a rejection.
  auto sink = std::make_shared<ScriptReplySink>(reply, jsc_value_get_context(message));
  bool ok = jsc_value_is_object(message);
  std::string cmd = ok ? string_property(message, "cmd", ok) : std::string();
  std::string payload = ok ? string_property(message, "payload", ok) : std::string();
  if (!ok) {
    sink->reject("A call must carry a command name and its JSON arguments");
    // TRUE tells WebKit this handler takes charge of the reply, which the sink may give later.
    return TRUE;
  }
  on_call(InvokeCall{std::move(cmd), JsonPayload{std::move(payload)}, std::move(sink)});
  return TRUE;
}

}  // namespace

void run_on_main_thread(std::function<void()> task) {
  // A null context means the default main context: the task runs at once if the caller owns it,
  // else it is queued; delete_task frees the copy either way.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task,
                             new std::function<void()>(std::move(task)), delete_task);
}

void install_bridge(WebKitUserContentManager* content_manager,
                    std::function<void(InvokeCall)> on_call) {
  std::string script(bridge_script());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager, user_script);
  webkit_user_script_unref(user_script);
  // Lives as long as the process: the content manager keeps calling it.
  auto* handler = new std::function<void(InvokeCall)>(std::move(on_call));
  // The signal's detail is the handler name, so only messages sent to kBridgeHandlerName reach
  // on_message_with_reply.
  g_signal_connect(
      content_manager,
      (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
      G_CALLBACK(on_message_with_reply), handler);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_manager, kBridgeHandlerName, nullptr);
}

// Shared with every queued emit task, so a task that runs after the emitter is gone still finds a
// live mutex and a null view.
struct WebViewEmitter::State {
  std::mutex mutex;
  WebKitWebView* view;
};

WebViewEmitter::WebViewEmitter(WebKitWebView* view) : state_(std::make_shared<State>()) {
  state_->view = view;
}

WebViewEmitter::~WebViewEmitter() { detach(); }

// Tasks already queued still run, read null under the mutex and do nothing.
void WebViewEmitter::detach() {
  std::lock_guard lock(state_->mutex);
  state_->view = nullptr;
}

void WebViewEmitter::emit(std::string_view event_name, std::string json_payload) noexcept {
  try {
    // Only well-formed JSON goes into the page's script, so a payload can never become code.
    if (!nlohmann::json::accept(json_payload)) return;
    // The event name is dumped as a JSON string, so quotes in it are escaped. For
    // emit("menu:check_updates", "null") the script is
    // window.__BRACKENWOLDE__&&window.__BRACKENWOLDE__.__dispatch("menu:check_updates",null),
    // which does nothing if the page has no __BRACKENWOLDE__ yet.
    std::string script = "window.__BRACKENWOLDE__&&window.__BRACKENWOLDE__.__dispatch(" +
                         nlohmann::json(std::string(event_name)).dump() + "," + json_payload + ")";
    run_on_main_thread([state = state_, script = std::move(script)] {
      WebKitWebView* view = nullptr;
      {
        std::lock_guard lock(state->mutex);
        view = state->view;
      }
      if (view == nullptr) return;
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  } catch (...) {
    // Emitting is best effort by contract.
  }
}

}  // namespace bw
