/*
 * Offers one operation, restart, which passes the request to the shell on the main thread. The
 * call's reply is rejected with the shell's explanation only if no restart happens.
 */
#include "shell/process_facility.hpp"

#include <string>

#include "platform/shell_bridge.hpp"

namespace bw {
namespace {

class ProcessFacility final : public ShellFacility {
 public:
  explicit ProcessFacility(ShellServices& shell) : shell_(shell) {}

  void call(std::string_view operation, const JsonPayload&,
            std::shared_ptr<ReplySink> reply) override {
    if (operation != "restart") {
      // Any other operation is answered as an unknown command under its full "plugin:process|"
      // name.
      reply->reject(command_not_found_message("plugin:process|" + std::string(operation)));
      return;
    }
    // Answered only when the program could not be started: otherwise it is replaced.
    shell_.run_on_main([&shell = shell_, reply = std::move(reply)] {
      shell.request_restart([reply](std::string told) { reply->reject(std::move(told)); });
    });
  }

 private:
  ShellServices& shell_;
};

}  // namespace

std::unique_ptr<ShellFacility> make_process_facility(ShellServices& shell) {
  return std::make_unique<ProcessFacility>(shell);
}

}  // namespace bw
