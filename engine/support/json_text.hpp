#pragma once

#include <string>
#include <string_view>

namespace bw {

// Appends `text` as a JSON string, exactly as the JSON library writes it compactly with invalid
// UTF-8 replaced; plain printable ASCII, most of what is written, without the library's
// byte-by-byte pass.
void append_json_text(std::string& out, std::string_view text);

}  // namespace bw
