#pragma once
// plugin:updater: check, download, install and download_and_install, each on a thread of its
// own so the window stays responsive; progress goes to the page as events. cancel stops an
// update's download.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell_app.hpp"
#include "shell/updater/restart_watch.hpp"
#include "shell/updater/updater.hpp"

namespace bw {

// What the updater learns from the rest of the program.
struct UpdaterHooks {
  // The work an install or a restart would cut ("a clean", "a scan"), or nullopt.
  std::function<std::optional<std::string>()> running_job;
  // Told once this version's page has booted; null when nothing tells.
  std::shared_ptr<PageBootProof> page_boot;
  // Shown to the user at start: a new version could not start and this one was put back.
  std::optional<std::string> put_back_notice;
};

std::unique_ptr<ShellFacility> make_updater_facility(ShellServices& shell, UpdaterSettings settings,
                                                     UpdaterHooks hooks = {});

}  // namespace bw
