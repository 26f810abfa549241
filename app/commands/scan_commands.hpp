#pragma once

#include <expected>
#include <string>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace bw {

// scan_disk: the full scan. `volume` is read and ignored: the scan covers the home folder.
struct ScanDiskArgs {};
std::expected<ScanDiskArgs, std::string> decode_scan_disk(const CommandArgs& args);
CommandResult scan_disk_command(const CommandContext& context, ScanDiskArgs args);

// scan_category: the scan of one category.
struct ScanCategoryArgs {
  std::string category_id;
};
std::expected<ScanCategoryArgs, std::string> decode_scan_category(const CommandArgs& args);
CommandResult scan_category_command(const CommandContext& context, ScanCategoryArgs args);

// scan_item: measures one item again (runs whole as a task).
struct ScanItemArgs {
  std::string item_id;
};
std::expected<ScanItemArgs, std::string> decode_scan_item(const CommandArgs& args);
CommandResult scan_item_command(const CommandContext& context, ScanItemArgs args);

}  // namespace bw
