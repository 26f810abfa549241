/*
 * Builds the GTK menu bar with a fixed set of submenus and items, and reports the id of each
 * chosen item to one callback. Each item widget carries a pointer to its id string as object data,
 * and item_ids_ owns those strings for the model's lifetime. Submenus are kept in submenus_ by id,
 * so later calls can find them, append to them or move one to the end of the bar.
 */
#include "shell/gtk_menu_bar.hpp"

#include <fmt/format.h>

namespace bw {

namespace {

// The GTK side of a submenu: its title in the bar and the menu that drops down from it. It is
// handed out as the base type and cast back.
struct GtkSubmenu final : MenuBar::Submenu {
  GtkWidget* title_item = nullptr;
  GtkWidget* menu = nullptr;
};

// Valid only for submenus made by add_submenu, which always creates this type.
GtkSubmenu& gtk_submenu(MenuBar::Submenu& submenu) { return static_cast<GtkSubmenu&>(submenu); }

// One handler serves every item: user_data is the model's on_activate_, and the id comes from the
// item's "bw-id" data.
void on_item_activate(GtkMenuItem* item, gpointer user_data) {
  auto* model = static_cast<std::function<void(std::string_view)>*>(user_data);
  const auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), "bw-id"));
  if (id != nullptr) (*model)(*id);
}

}  // namespace

GtkMenuBarModel::GtkMenuBarModel(std::string_view product_name,
                                 std::function<void(std::string_view)> on_activate)
    : bar_(gtk_menu_bar_new()), on_activate_(std::move(on_activate)) {
  // Sinks the floating reference so the bar stays alive until the destructor, whether or not it is
  // packed in a window.
  g_object_ref_sink(bar_);
  std::string name(product_name);
  auto* app = add_submenu("app", name);
  add_item(*app, "about", fmt::format("About {}", name));
  append_separator(*app);
  add_item(*app, "hide", fmt::format("Hide {}", name));
  append_separator(*app);
  add_item(*app, "quit", fmt::format("Quit {}", name));

  auto* edit = add_submenu("edit", "Edit");
  add_item(*edit, "undo", "Undo");
  add_item(*edit, "redo", "Redo");
  append_separator(*edit);
  add_item(*edit, "cut", "Cut");
  add_item(*edit, "copy", "Copy");
  add_item(*edit, "paste", "Paste");
  add_item(*edit, "select_all", "Select All");

  auto* view = add_submenu("view", "View");
  add_item(*view, "fullscreen", "Toggle Full Screen");

  auto* window = add_submenu("window", "Window");
  add_item(*window, "minimize", "Minimize");
  add_item(*window, "maximize", "Zoom");
  append_separator(*window);
  add_item(*window, "close_window", "Close Window");

  // Help starts empty and is already last; its items come later through append_item.
  add_submenu(std::string(kHelpSubmenuId), "Help");
}

GtkMenuBarModel::~GtkMenuBarModel() { g_object_unref(bar_); }

MenuBar::Submenu* GtkMenuBarModel::add_submenu(std::string id, std::string_view label) {
  auto submenu = std::make_unique<GtkSubmenu>();
  // The mnemonic form lets an underscore in a submenu title mark its access key; item labels use
  // the plain form.
  submenu->title_item = gtk_menu_item_new_with_mnemonic(std::string(label).c_str());
  submenu->menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(submenu->title_item), submenu->menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar_), submenu->title_item);
  auto* raw = submenu.get();
  submenus_[std::move(id)] = std::move(submenu);
  return raw;
}

void GtkMenuBarModel::add_item(Submenu& submenu, std::string id, std::string_view label) {
  GtkWidget* item = gtk_menu_item_new_with_label(std::string(label).c_str());
  // The id lives on the heap, so the address stored on the widget stays valid after this function
  // returns.
  auto stored = std::make_unique<std::string>(std::move(id));
  g_object_set_data(G_OBJECT(item), "bw-id", stored.get());
  gtk_widget_set_name(item, stored->c_str());
  g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), &on_activate_);
  gtk_menu_shell_append(GTK_MENU_SHELL(gtk_submenu(submenu).menu), item);
  gtk_widget_show(item);
  item_ids_[*stored] = std::move(stored);
}

MenuBar::Submenu* GtkMenuBarModel::find_submenu(std::string_view id) {
  auto found = submenus_.find(id);
  return found == submenus_.end() ? nullptr : found->second.get();
}

std::expected<void, std::string> GtkMenuBarModel::append_item(Submenu& submenu, std::string id,
                                                              std::string label) {
  if (id.empty()) return std::unexpected("a menu item needs an id");
  // Ids are checked against items and submenus alike, so "edit" is refused as an item id, and so
  // is a second "copy".
  if (item_ids_.contains(id) || submenus_.contains(id)) {
    return std::unexpected(fmt::format("a menu item with the id \"{}\" already exists", id));
  }
  add_item(submenu, std::move(id), label);
  return {};
}

std::expected<void, std::string> GtkMenuBarModel::append_separator(Submenu& submenu) {
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(gtk_submenu(submenu).menu), separator);
  gtk_widget_show(separator);
  return {};
}

std::expected<void, std::string> GtkMenuBarModel::set_as_help_menu(Submenu& submenu) {
  // GTK has no system Help menu; the nearest equivalent is keeping it last in the bar.
  GtkWidget* title = gtk_submenu(submenu).title_item;
  // Removing the title drops the bar's reference; holding one here keeps the widget alive until it
  // is appended again at the end.
  g_object_ref(title);
  gtk_container_remove(GTK_CONTAINER(bar_), title);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar_), title);
  g_object_unref(title);
  return {};
}

}  // namespace bw
