#pragma once
// plugin:updater: check, download, install and download_and_install, each on a thread of its
// own so the window stays responsive; progress goes to the page as events. cancel stops an
// update's download.

#include <memory>

#include "shell/shell_app.hpp"
#include "shell/updater/updater.hpp"

namespace bw {

std::unique_ptr<ShellFacility> make_updater_facility(ShellServices& shell,
                                                     UpdaterSettings settings);

}  // namespace bw
