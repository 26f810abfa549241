#include "storage/json_file.hpp"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

#include "storage/whole_file.hpp"

namespace bw {

std::string pretty_json(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<void, std::error_code> write_json_file(const std::filesystem::path& path,
                                                     const nlohmann::ordered_json& value) {
  return write_whole_file(path, pretty_json(value));
}

std::optional<nlohmann::ordered_json> parse_json_strict(std::string_view text) {
  // The parser would skip a byte-order mark silently; it is not whitespace.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;

  // The parser keeps one of two equal keys; the open objects' keys are tracked to refuse them.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  const auto watch = [&](int, nlohmann::ordered_json::parse_event_t event,
                         nlohmann::ordered_json& parsed) {
    using Event = nlohmann::ordered_json::parse_event_t;
    switch (event) {
      case Event::object_start:
        open_objects.emplace_back();
        break;
      case Event::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Event::key:
        if (!open_objects.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        break;
      default:
        break;
    }
    return true;
  };

  nlohmann::ordered_json value =
      nlohmann::ordered_json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

}  // namespace bw
