/*
 * Links the notification centre's permission question to a modal yes/no dialog over the main
 * window. The dialog is always built on the main thread, and the user's choice goes back through
 * the centre's callback.
 */
#include "shell/notification_prompt.hpp"

#include <memory>

#include <gtk/gtk.h>

#include "platform/notification_center.hpp"
#include "shell/webkit_bridge.hpp"

namespace bw {
namespace {

using Answer = std::function<void(bool granted)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  // Taking the callback into a unique_ptr frees it once answered. Any response but Yes, including
  // closing the dialog, counts as a refusal.
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*answer)(response == GTK_RESPONSE_YES);
}

}  // namespace

void install_notification_prompt(GtkWindow* parent) {
  set_authorization_prompt([parent](Answer answer) {
    // The centre asks from any thread; dialogs live on the main thread.
    run_on_main_thread([parent, answer = std::move(answer)]() mutable {
      GtkWidget* dialog =
          gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                 "%s", "Allow Brackenwolde to show notifications?");
      gtk_message_dialog_format_secondary_text(
          GTK_MESSAGE_DIALOG(dialog), "%s",
          "Brackenwolde uses them only to remind you when a scan is due.");
      // A heap copy of the callback travels as signal data; on_response frees it.
      g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Answer(std::move(answer)));
      gtk_widget_show_all(dialog);
    });
  });
}

}  // namespace bw
