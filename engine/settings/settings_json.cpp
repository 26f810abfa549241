#include "settings/settings_json.hpp"

#include <fmt/format.h>

#include "settings/json_writer.hpp"

namespace bw {
namespace {

class ObjectWriter {
 public:
  ObjectWriter(std::string& out, const SettingsJsonLayout& layout) : out_(out), layout_(layout) {
    out_ += '{';
  }

  void member(std::string_view key, bool value) { name(key) += value ? "true" : "false"; }
  void member(std::string_view key, std::uint64_t value) { fmt::format_to(back(key), "{}", value); }
  void member(std::string_view key, const std::optional<std::uint64_t>& value) {
    if (value) {
      member(key, *value);
    } else {
      name(key) += "null";
    }
  }
  void member(std::string_view key, const std::string& value) {
    append_json_string(name(key), value);
  }
  void member(std::string_view key, const std::vector<std::string>& list) {
    name(key) += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      out_ += layout_.list_item_prefix;
      append_json_string(out_, list[i]);
    }
    if (!list.empty()) out_ += layout_.list_end;
    out_ += ']';
  }

  void close() {
    out_ += layout_.object_end;
    out_ += '}';
  }

 private:
  std::string& name(std::string_view key) {
    if (members_++ > 0) out_ += ',';
    out_ += layout_.member_prefix;
    append_json_string(out_, key);
    out_ += layout_.name_separator;
    return out_;
  }
  std::back_insert_iterator<std::string> back(std::string_view key) {
    return std::back_inserter(name(key));
  }

  std::string& out_;
  const SettingsJsonLayout& layout_;
  std::size_t members_ = 0;
};

}  // namespace

std::string settings_json(const Settings& s, const SettingsJsonLayout& layout) {
  std::string out;
  ObjectWriter object(out, layout);
  // Same order as kSettingsKeys; the static_assert below keeps the count honest.
  object.member(kSettingsKeys[0], s.expert_mode);
  object.member(kSettingsKeys[1], s.downloads_age_days);
  object.member(kSettingsKeys[2], s.keep_android_avds);
  object.member(kSettingsKeys[3], s.large_file_min_bytes);
  object.member(kSettingsKeys[4], s.large_file_age_days);
  object.member(kSettingsKeys[5], s.skip_delete_phrase);
  object.member(kSettingsKeys[6], s.scan_safe);
  object.member(kSettingsKeys[7], s.scan_rebuildable);
  object.member(kSettingsKeys[8], s.scan_optional);
  object.member(kSettingsKeys[9], s.excluded_paths);
  object.member(kSettingsKeys[10], s.confirm_large_items);
  object.member(kSettingsKeys[11], s.confirm_large_bytes);
  object.member(kSettingsKeys[12], s.reminder_enabled);
  object.member(kSettingsKeys[13], s.reminder_interval_value);
  object.member(kSettingsKeys[14], s.reminder_interval_unit);
  object.member(kSettingsKeys[15], s.reminder_next_at_ms);
  object.member(kSettingsKeys[16], s.appearance);
  object.member(kSettingsKeys[17], s.permission_setup_complete);
  static_assert(kSettingsFieldCount == 18);
  object.close();
  return out;
}

}  // namespace bw
