#pragma once

#include <string>
#include <string_view>

namespace bw {

// Appends `text` as a JSON string literal: quotation mark, reverse solidus and control
// characters escaped, everything else as UTF-8. Ill-formed UTF-8 is written lossily (U+FFFD),
// so the output is always valid JSON.
void append_json_string(std::string& out, std::string_view text);

}  // namespace bw
