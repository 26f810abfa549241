#pragma once
// The program's own Help menu items and what choosing them sends to the page.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/shell_app.hpp"

namespace bw {

inline constexpr std::string_view kHelpCheckUpdatesId = "help_check_updates";
inline constexpr std::string_view kHelpSendFeedbackId = "help_send_feedback";
inline constexpr std::string_view kCheckUpdatesLabel = "Check for Updates…";
inline constexpr std::string_view kSendFeedbackLabel = "Send Feedback…";

// The set-up step: appends "Check for Updates…", a separator and "Send Feedback…" to the Help
// submenu when the menu bar has one, marks it as the Help menu, then starts `reminder` on a
// thread of its own that nothing joins. A failure to add an item is returned before the
// thread starts.
std::expected<void, std::string> install_help_menu(AppHandle& app, std::function<void()> reminder);

// Turns a click on one of the two items into its page event; other ids send nothing.
void handle_menu_event(AppHandle& app, std::string_view item_id);

// Sends "menu:feedback" with `kind` as a JSON string.
void emit_menu_feedback(AppHandle& app, std::string_view kind);

}  // namespace bw
