/*
 * Holds the one constant table mapping each command name the page can call to how it runs and to a
 * wrapper joining its decoder and body, and offers the table whole or looked up by name. Each row
 * comes from command_row at compile time, so its run pointer is a captureless lambda bound to the
 * two functions and nothing is built at startup. Commands without arguments share decode_no_args,
 * which ignores the payload. Lookup scans the rows in table order, so if two rows ever shared a
 * name, the earlier one would always win and the later one could never be reached.
 */
#include "commands/command_table.hpp"

#include "commands/catalog_commands.hpp"
#include "commands/clean_commands.hpp"
#include "commands/feedback_commands.hpp"
#include "commands/history_commands.hpp"
#include "commands/notification_commands.hpp"
#include "commands/scan_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/system_commands.hpp"

namespace bw {
namespace {

// One row per command, grouped as the command files are. A command is added with one row
// here and its decoder and body in its group's file.
constexpr CommandRow kCommandTable[] = {
    // scan_commands
    command_row<decode_scan_disk, scan_disk_command>("scan_disk", RunMode::sync_then_task),
    command_row<decode_scan_category, scan_category_command>("scan_category",
                                                             RunMode::sync_then_task),
    command_row<decode_scan_item, scan_item_command>("scan_item", RunMode::async),

    // catalog_commands
    command_row<decode_list_category_items, list_category_items_command>("list_category_items",
                                                                         RunMode::sync),
    // Opening a folder walks it, up to 45 s on a large one: never on the caller's thread.
    command_row<decode_list_item_children, list_item_children_command>("list_item_children",
                                                                       RunMode::blocking),

    // clean_commands
    command_row<decode_preview_clean, preview_clean_command>("preview_clean", RunMode::sync),
    command_row<decode_run_clean, run_clean_command>("run_clean", RunMode::sync_then_task),
    command_row<decode_cancel_job, cancel_job_command>("cancel_job", RunMode::sync),

    // history_commands
    command_row<decode_get_history, get_history_command>("get_history", RunMode::sync),
    command_row<decode_get_impact, get_impact_command>("get_impact", RunMode::sync),
    command_row<decode_no_args, get_lifetime_stats_command>("get_lifetime_stats", RunMode::sync),

    // settings_commands
    command_row<decode_no_args, get_settings_command>("get_settings", RunMode::sync),
    command_row<decode_set_settings, set_settings_command>("set_settings", RunMode::sync),

    // notification_commands
    command_row<decode_no_args, get_notification_permission_status_command>(
        "get_notification_permission_status", RunMode::blocking),
    command_row<decode_no_args, request_notification_permission_command>(
        "request_notification_permission", RunMode::blocking),
    command_row<decode_no_args, test_scan_reminder_command>("test_scan_reminder",
                                                            RunMode::blocking),

    // system_commands
    command_row<decode_no_args, check_trash_access_command>("check_trash_access", RunMode::sync),
    command_row<decode_empty_trash, empty_trash_command>("empty_trash", RunMode::sync),
    command_row<decode_no_args, open_full_disk_access_settings_command>(
        "open_full_disk_access_settings", RunMode::sync),
    command_row<decode_reveal_path, reveal_path_command>("reveal_path", RunMode::sync),
    command_row<decode_get_native_file_icon, get_native_file_icon_command>("get_native_file_icon",
                                                                           RunMode::blocking),
    command_row<decode_no_args, get_volumes_command>("get_volumes", RunMode::sync),
    command_row<decode_no_args, get_app_version_command>("get_app_version", RunMode::sync),

    // feedback_commands
    command_row<decode_submit_feedback, submit_feedback_command>("submit_feedback", RunMode::async),
};

}  // namespace

// The span views the static array, so it stays valid for the whole run of the program and may be
// kept by callers.
std::span<const CommandRow> command_table() { return kCommandTable; }

const CommandRow* find_command(std::string_view name) {
  // The scan compares names exactly, byte for byte: a name differing only in case or with a
  // trailing space finds no row. With twenty-four rows, a linear search is cheap enough.
  for (const auto& row : kCommandTable) {
    if (row.name == name) return &row;
  }
  // An unknown name gives nullptr, which the caller must check before using the row.
  return nullptr;
}

}  // namespace bw
