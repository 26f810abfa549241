/*
 * Decodes and runs the two paged listing commands. Each decoder reads its required id first, then
 * the shared optional paging fields, and stops at the first error. Each body hands the decoded
 * values to the state's listing function and turns the page into a reply.
 */
#include "commands/catalog_commands.hpp"

#include <utility>

#include "commands/pass_error.hpp"
#include "commands/replies.hpp"
#include "state/item_listing.hpp"

namespace bw {

namespace {

// The optional "limit" and "offset" of a paged listing, into the decoded arguments' fields;
// absent ones keep their defaults.
template <typename Paged>
std::expected<void, std::string> decode_paging(const CommandArgs& args, Paged& decoded) {
  auto limit = args.optional_u64("limit");
  if (!limit) return pass_error(limit);
  // An absent or null "limit" keeps the struct's default, 500 for category items and kWholeListing
  // for children; an absent offset keeps 0.
  decoded.limit = limit->value_or(decoded.limit);
  auto offset = args.optional_u64("offset");
  if (!offset) return pass_error(offset);
  decoded.offset = offset->value_or(decoded.offset);
  return {};
}

}  // namespace

std::expected<ListCategoryItemsArgs, std::string> decode_list_category_items(
    const CommandArgs& args) {
  ListCategoryItemsArgs decoded;
  auto category_id = args.string("categoryId");
  if (!category_id) return pass_error(category_id);
  decoded.category_id = std::move(*category_id);
  // Paging is read after the id, so a missing id is reported before a bad limit or offset.
  if (auto paging = decode_paging(args, decoded); !paging) return pass_error(paging);
  return decoded;
}

CommandResult list_category_items_command(const CommandContext& context,
                                          ListCategoryItemsArgs args) {
  return reply_item_page(
      list_category_items(*context.state, args.category_id, args.limit, args.offset));
}

std::expected<ListItemChildrenArgs, std::string> decode_list_item_children(
    const CommandArgs& args) {
  ListItemChildrenArgs decoded;
  auto item_id = args.string("itemId");
  if (!item_id) return pass_error(item_id);
  decoded.item_id = std::move(*item_id);
  if (auto paging = decode_paging(args, decoded); !paging) return pass_error(paging);
  return decoded;
}

CommandResult list_item_children_command(const CommandContext& context, ListItemChildrenArgs args) {
  // The limit and offset go through unchanged; what a page past the end gives is up to
  // list_item_children.
  return reply_item_page(list_item_children(*context.state, args.item_id, args.limit, args.offset));
}

}  // namespace bw
