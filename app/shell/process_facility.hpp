#pragma once
// plugin:process: restart, which ends the event loop and starts the installed program again.

#include <memory>

#include "shell/shell_app.hpp"

namespace bw {

std::unique_ptr<ShellFacility> make_process_facility(ShellServices& shell);

}  // namespace bw
