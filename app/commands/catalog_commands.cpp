#include "commands/catalog_commands.hpp"

#include <utility>

#include "commands/pass_error.hpp"
#include "commands/replies.hpp"
#include "state/item_listing.hpp"

namespace bw {

std::expected<ListCategoryItemsArgs, std::string> decode_list_category_items(
    const CommandArgs& args) {
  ListCategoryItemsArgs decoded;
  auto category_id = args.string("categoryId");
  if (!category_id) return pass_error(category_id);
  decoded.category_id = std::move(*category_id);
  auto limit = args.optional_u64("limit");
  if (!limit) return pass_error(limit);
  decoded.limit = limit->value_or(decoded.limit);
  auto offset = args.optional_u64("offset");
  if (!offset) return pass_error(offset);
  decoded.offset = offset->value_or(decoded.offset);
  return decoded;
}

CommandResult list_category_items_command(const CommandContext& context,
                                          ListCategoryItemsArgs args) {
  return reply_item_page(
      list_category_items(*context.state, args.category_id, args.limit, args.offset));
}

std::expected<ListItemChildrenArgs, std::string> decode_list_item_children(
    const CommandArgs& args) {
  auto item_id = args.string("itemId");
  if (!item_id) return pass_error(item_id);
  return ListItemChildrenArgs{std::move(*item_id)};
}

CommandResult list_item_children_command(const CommandContext& context, ListItemChildrenArgs args) {
  return reply_item_page(list_item_children(*context.state, args.item_id));
}

}  // namespace bw
