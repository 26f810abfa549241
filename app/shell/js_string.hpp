#pragma once
// Reading a string the page sent, whole.

#include <optional>
#include <string>

#include <jsc/jsc.h>

namespace bw {

// The string's text as UTF-8 with its full length, NULs included; nullopt when the value is not
// a string. An unpaired surrogate has no UTF-8 form: such a string comes back in its JSON
// spelling (quotes and escapes included), which equals no command name and no JSON argument
// text, rather than cut short where a C string would end.
std::optional<std::string> js_string_text(JSCValue* value);

}  // namespace bw
