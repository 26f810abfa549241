#pragma once
// The default menu bar on GTK: the application menu, Edit, View, Window and Help, every item
// with an id that is reported when it is chosen.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "shell/shell_app.hpp"

namespace bw {

class GtkMenuBarModel final : public MenuBar {
 public:
  // `on_activate` gets the id of every chosen item.
  GtkMenuBarModel(std::string_view product_name, std::function<void(std::string_view)> on_activate);
  ~GtkMenuBarModel() override;
  GtkMenuBarModel(const GtkMenuBarModel&) = delete;
  GtkMenuBarModel& operator=(const GtkMenuBarModel&) = delete;

  GtkWidget* widget() const { return bar_; }

  Submenu* find_submenu(std::string_view id) override;
  std::expected<void, std::string> append_item(Submenu& submenu, std::string id,
                                               std::string label) override;
  std::expected<void, std::string> append_separator(Submenu& submenu) override;
  std::expected<void, std::string> set_as_help_menu(Submenu& submenu) override;

 private:
  Submenu* add_submenu(std::string id, std::string_view label);
  void add_item(Submenu& submenu, std::string id, std::string_view label);

  GtkWidget* bar_;
  std::function<void(std::string_view)> on_activate_;
  std::map<std::string, std::unique_ptr<Submenu>, std::less<>> submenus_;
  std::map<std::string, std::unique_ptr<std::string>, std::less<>> item_ids_;
};

}  // namespace bw
