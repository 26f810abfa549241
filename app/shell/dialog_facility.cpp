/*
 * Answers the page's "plugin:dialog|" calls "message", "open" and "save" with GTK dialogs that are
 * modal to the shell window. Each call parses and checks its arguments. A bad argument or an
 * unknown operation rejects the reply at once. Otherwise a dialog is shown and a heap-allocated
 * PendingDialog is tied to its "response" signal, and the reply waits until the user answers.
 * on_dialog_response then takes ownership of that record, resolves the reply with JSON text, and
 * destroys the dialog.
 */
#include "shell/dialog_facility.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "platform/shell_bridge.hpp"
#include "shell/facility_args.hpp"

namespace bw {
namespace {

struct PendingDialog {
  // Held here from the start of the call until the dialog's response resolves it.
  std::shared_ptr<ReplySink> reply;
  // File choosers only: the reply is an array of all paths when true, otherwise the first path
  // alone.
  bool multiple = false;
  bool chooser = false;
};

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  // Takes ownership of the record allocated when the dialog was shown. The dialog is destroyed at
  // the end of this handler, so the record is freed exactly once.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  if (!pending->chooser) {
    // OK and Yes give true. Cancel, No and closing the window give false.
    bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
    pending->reply->resolve(yes ? "true" : "false");
  } else if (response != GTK_RESPONSE_ACCEPT) {
    pending->reply->resolve("null");
  } else {
    // GTK returns a new list whose strings and nodes the caller must free, which the loop and
    // g_slist_free do.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::json paths = nlohmann::json::array();
    for (GSList* item = files; item != nullptr; item = item->next) {
      // Paths are bytes; the page sees them as text.
      auto* name = static_cast<char*>(item->data);
      paths.push_back(nlohmann::json(std::string(name)));
      g_free(name);
    }
    g_slist_free(files);
    if (paths.empty()) {
      pending->reply->resolve("null");
    } else {
      // With multiple set, the reply is an array such as ["/a","/b"]. Otherwise it is the string
      // "/a".
      auto reply = pending->multiple ? paths : paths.front();
      // Compact output. Paths that are not valid UTF-8 get replacement characters instead of
      // making dump throw.
      pending->reply->resolve(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

std::expected<void, std::string> add_filters(GtkFileChooser* chooser,
                                             const nlohmann::ordered_json& args) {
  auto found = args.find("filters");
  // A missing or null `filters` key means no filters and no error.
  if (found == args.end() || found->is_null()) return {};
  if (!found->is_array()) return std::unexpected("invalid argument `filters`: expected a list");
  for (const auto& entry : *found) {
    auto name = entry.is_object() ? entry.find("name") : entry.end();
    auto extensions = entry.is_object() ? entry.find("extensions") : entry.end();
    if (!entry.is_object() || name == entry.end() || !name->is_string() ||
        extensions == entry.end() || !extensions->is_array()) {
      return std::unexpected(
          "invalid argument `filters`: each entry needs a `name` and a list of `extensions`");
    }
    // The new filter is floating until gtk_file_chooser_add_filter sinks it.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name->get<std::string>().c_str());
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) {
        // The filter never reached the chooser, so it is sunk and released here. Filters added
        // earlier go away when the caller destroys the dialog.
        g_object_unref(g_object_ref_sink(filter));
        return std::unexpected("invalid argument `filters`: extensions are strings");
      }
      // An extension "png" becomes the glob "*.png".
      gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  return {};
}

class DialogFacility final : public ShellFacility {
 public:
  explicit DialogFacility(ShellServices& shell) : shell_(shell) {}

  void call(std::string_view operation, const JsonPayload& payload,
            std::shared_ptr<ReplySink> reply) override {
    auto args = facility_args("plugin:dialog|" + std::string(operation), payload.text);
    // A payload that does not parse rejects the reply before any operation is chosen.
    if (!args) return reply->reject(args.error());
    std::expected<void, std::string> started;
    if (operation == "message") {
      started = message(*args, reply);
    } else if (operation == "open" || operation == "save") {
      started = choose_file(*args, operation == "save", reply);
    } else {
      started =
          std::unexpected(command_not_found_message("plugin:dialog|" + std::string(operation)));
    }
    // Only a failed start rejects here. A started dialog resolves the reply later from its
    // response handler.
    if (!started) reply->reject(started.error());
  }

 private:
  std::expected<void, std::string> message(const nlohmann::ordered_json& args,
                                           const std::shared_ptr<ReplySink>& reply) {
    auto text = optional_string(args, "message");
    // The first check catches a `message` of the wrong type, and the second a missing one.
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::unexpected("invalid argument `message`: missing required key");
    auto title = optional_string(args, "title");
    auto kind = optional_string(args, "kind");
    auto buttons = optional_string(args, "buttons");
    for (const auto* part : {&title, &kind, &buttons}) {
      if (!*part) return std::unexpected(part->error());
    }
    std::string kind_name = kind->value_or("info");
    // GTK_MESSAGE_OTHER and GTK_BUTTONS_NONE below stand only for unknown names and are never
    // shown.
    GtkMessageType type = kind_name == "warning" ? GTK_MESSAGE_WARNING
                          : kind_name == "error" ? GTK_MESSAGE_ERROR
                          : kind_name == "info"  ? GTK_MESSAGE_INFO
                                                 : GTK_MESSAGE_OTHER;
    if (type == GTK_MESSAGE_OTHER) {
      return std::unexpected(
          "invalid argument `kind`: expected \"info\", \"warning\" or \"error\"");
    }
    std::string buttons_name = buttons->value_or("ok");
    GtkButtonsType button_set = buttons_name == "ok_cancel" ? GTK_BUTTONS_OK_CANCEL
                                : buttons_name == "yes_no"  ? GTK_BUTTONS_YES_NO
                                : buttons_name == "ok"      ? GTK_BUTTONS_OK
                                                            : GTK_BUTTONS_NONE;
    if (button_set == GTK_BUTTONS_NONE) {
      return std::unexpected(
          "invalid argument `buttons`: expected \"ok\", \"ok_cancel\" or \"yes_no\"");
    }
    // "%s" keeps the message text from being read as a printf format.
    GtkWidget* dialog = gtk_message_dialog_new(shell_.window(), GTK_DIALOG_MODAL, type, button_set,
                                               "%s", (*text)->c_str());
    if (*title) gtk_window_set_title(GTK_WINDOW(dialog), (*title)->c_str());
    show(dialog, new PendingDialog{reply, false, false});
    return {};
  }

  std::expected<void, std::string> choose_file(const nlohmann::ordered_json& args, bool save,
                                               const std::shared_ptr<ReplySink>& reply) {
    auto title = optional_string(args, "title");
    auto default_path = optional_string(args, "default_path");
    auto directory = optional_bool(args, "directory");
    auto multiple = optional_bool(args, "multiple");
    // All four keys are parsed first, and errors are reported in this fixed order.
    if (!title) return std::unexpected(title.error());
    if (!default_path) return std::unexpected(default_path.error());
    if (!directory) return std::unexpected(directory.error());
    if (!multiple) return std::unexpected(multiple.error());
    // Save accepts `directory` and `multiple` only when absent or false.
    if (save && (directory->value_or(false) || multiple->value_or(false))) {
      return std::unexpected(
          "plugin:dialog|save chooses one file: `directory` and `multiple` do not apply");
    }
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory->value_or(false)
                                      ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string shown_title = title->value_or(save ? "Save" : "Open");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        shown_title.c_str(), shell_.window(), action, "_Cancel", GTK_RESPONSE_CANCEL,
        save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple->value_or(false) ? TRUE : FALSE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // On a bad filter the dialog is destroyed before it is shown, and no PendingDialog exists yet
    // to leak.
    if (auto filters = add_filters(chooser, args); !filters) {
      gtk_widget_destroy(dialog);
      return filters;
    }
    if (*default_path) {
      if (save) {
        // For a save, the full path picks the folder, and the basename then fills the name field.
        // "/home/u/report.txt" shows "report.txt" even if the file does not exist yet.
        gtk_file_chooser_set_filename(chooser, (*default_path)->c_str());
        gchar* base = g_path_get_basename((*default_path)->c_str());
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(base);
      } else {
        // For open, `default_path` is taken as the starting folder.
        gtk_file_chooser_set_current_folder(chooser, (*default_path)->c_str());
      }
    }
    show(dialog, new PendingDialog{reply, multiple->value_or(false), true});
    return {};
  }

  static void show(GtkWidget* dialog, PendingDialog* pending) {
    // Makes chooser dialogs modal too, since only the message dialog was created with the modal
    // flag.
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending);
    gtk_widget_show_all(dialog);
  }

  // A reference, so the shell services must outlive this facility.
  ShellServices& shell_;
};

}  // namespace

std::unique_ptr<ShellFacility> make_dialog_facility(ShellServices& shell) {
  return std::make_unique<DialogFacility>(shell);
}

}  // namespace bw
