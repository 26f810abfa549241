/*
 * Writes JSON in the application's pretty form and parses it strictly, feeding the text to
 * JsonTreeSax through the library's SAX interface and taking the tree it built.
 */
#include "storage/json_file.hpp"

#include <nlohmann/json.hpp>

#include "storage/json_tree_builder.hpp"
#include "storage/whole_file.hpp"

namespace bw {

std::string pretty_json(const nlohmann::ordered_json& value) {
  // Indent of two spaces, no forced ASCII escaping, and bad UTF-8 replaced instead of thrown on.
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<void, std::error_code> write_json_file(const std::filesystem::path& path,
                                                     const nlohmann::ordered_json& value) {
  return write_whole_file(path, pretty_json(value));
}

std::optional<nlohmann::ordered_json> parse_json_strict(std::string_view text) {
  // The parser would skip a byte-order mark silently; it is not whitespace.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  JsonTreeSax sax;
  // A parse that succeeds but leaves the builder without a root also gives nullopt.
  if (!nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &sax,
                                         nlohmann::ordered_json::input_format_t::json,
                                         /*strict=*/true) ||
      !sax.tree().has_root()) {
    return std::nullopt;
  }
  return std::move(sax.tree()).take_root();
}

}  // namespace bw
