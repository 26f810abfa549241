#pragma once
// Reading a string the page sent, whole.

#include <optional>
#include <string>
#include <string_view>

#include <jsc/jsc.h>

namespace bw {

// The string's text as UTF-8 with its full length, NULs included; nullopt when the value is not
// a string. Read through the engine's own JSON writer, which keeps every UTF-16 unit (NULs and
// lone surrogates become escapes), where its UTF-8 conversion would stop at either.
std::optional<std::string> js_string_text(JSCValue* value);

// The text of a string from its JSON spelling. An unpaired surrogate has no UTF-8 form: such a
// string comes back as its spelling (quotes and escapes included), which equals no command name
// and no JSON argument text, rather than cut short where a C string would end.
std::string string_from_json_spelling(std::string_view json);

}  // namespace bw
