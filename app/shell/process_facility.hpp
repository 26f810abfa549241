#pragma once
// plugin:process: restart, which ends the event loop and starts the installed program again;
// it replies only when that fails, with what the user is told.

#include <memory>

#include "shell/shell_app.hpp"

namespace bw {

std::unique_ptr<ShellFacility> make_process_facility(ShellServices& shell);

}  // namespace bw
