/*
 * Adds the check-updates item, a separator and the feedback item to the menu bar's Help submenu
 * when both exist, then starts the reminder on a detached thread. Menu selections become page
 * events through the app's emitter.
 */
#include "startup/help_menu.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

namespace bw {

std::expected<void, std::string> install_help_menu(AppHandle& app, std::function<void()> reminder) {
  if (MenuBar* bar = app.menu_bar()) {
    if (MenuBar::Submenu* help = bar->find_submenu(kHelpSubmenuId)) {
      if (auto added = bar->append_item(*help, std::string(kHelpCheckUpdatesId),
                                        std::string(kCheckUpdatesLabel));
          !added) {
        // The first failed append returns its error; items already appended stay, and the reminder
        // is not started.
        return added;
      }
      if (auto added = bar->append_separator(*help); !added) return added;
      if (auto added = bar->append_item(*help, std::string(kHelpSendFeedbackId),
                                        std::string(kSendFeedbackLabel));
          !added) {
        return added;
      }
      // Only a nicety of the platform's menus: its failure changes nothing for the page.
      (void)bar->set_as_help_menu(*help);
    }
  }
  try {
    // Runs whether or not a menu bar or Help submenu exists; a thread that cannot be created ends
    // the process with status 1.
    std::thread(std::move(reminder)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::exit(1);
  }
  return {};
}

void emit_menu_feedback(AppHandle& app, std::string_view kind) {
  // `kind` is sent as a JSON string, so "feedback" goes as "\"feedback\"".
  app.emitter().emit("menu:feedback", nlohmann::json(std::string(kind)).dump());
}

void handle_menu_event(AppHandle& app, std::string_view item_id) {
  // Any other item id is ignored.
  if (item_id == kHelpCheckUpdatesId) {
    app.emitter().emit("menu:check_updates", "null");
  } else if (item_id == kHelpSendFeedbackId) {
    emit_menu_feedback(app, "feedback");
  }
}

}  // namespace bw
