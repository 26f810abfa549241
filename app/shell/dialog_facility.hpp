#pragma once
// plugin:dialog: native message dialogs and the open and save file choosers.

#include <memory>

#include "shell/shell_app.hpp"

namespace bw {

std::unique_ptr<ShellFacility> make_dialog_facility(ShellServices& shell);

}  // namespace bw
