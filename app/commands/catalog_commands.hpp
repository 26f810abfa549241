#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "state/item_listing.hpp"

namespace bw {

// list_category_items: one page of a category's items.
struct ListCategoryItemsArgs {
  std::string category_id;
  std::uint64_t limit = 500;
  std::uint64_t offset = 0;
};
std::expected<ListCategoryItemsArgs, std::string> decode_list_category_items(
    const CommandArgs& args);
CommandResult list_category_items_command(const CommandContext& context,
                                          ListCategoryItemsArgs args);

// list_item_children: opens a folder item into selectable sub-items, a page at a time when
// asked to (no limit: every sub-item at once).
struct ListItemChildrenArgs {
  std::string item_id;
  std::uint64_t limit = kWholeListing;
  std::uint64_t offset = 0;
};
std::expected<ListItemChildrenArgs, std::string> decode_list_item_children(const CommandArgs& args);
CommandResult list_item_children_command(const CommandContext& context, ListItemChildrenArgs args);

}  // namespace bw
