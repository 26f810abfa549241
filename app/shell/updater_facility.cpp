#include "shell/updater_facility.hpp"

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "platform/shell_bridge.hpp"
#include "shell/facility_args.hpp"
#include "shell/updater/download_pacer.hpp"

namespace bw {
namespace {

// Ordered, so the page gets each record's keys in the order docs/bridge.md shows them.
using Json = nlohmann::ordered_json;

Json event_json(const DownloadEvent& event) {
  return std::visit(
      [](const auto& e) -> Json {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, DownloadStarted>) {
          Json length = e.content_length ? Json(*e.content_length) : nullptr;
          return {{"event", "Started"}, {"data", {{"content_length", length}}}};
        } else if constexpr (std::is_same_v<T, DownloadProgress>) {
          return {{"event", "Progress"}, {"data", {{"chunk_length", e.chunk_length}}}};
        } else {
          return {{"event", "Finished"}};
        }
      },
      event);
}

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

class UpdaterFacility final : public ShellFacility {
 public:
  UpdaterFacility(ShellServices& shell, UpdaterSettings settings, UpdaterHooks hooks)
      : shell_(shell),
        state_(std::make_shared<State>(Updater(std::move(settings)))),
        running_job_(std::move(hooks.running_job)) {
    // What an earlier run left beside the bundle (it quit, crashed or lost power mid-update);
    // the version this one replaced stays until this one's page has booted.
    track(state_, [state = state_] {
      remove_update_leftovers(state->updater.settings().bundle, Leftovers::keep_previous_version);
    });
    if (hooks.page_boot) {
      hooks.page_boot->on_booted([state = state_] {
        track(state, [state] { remove_update_leftovers(state->updater.settings().bundle); });
      });
    }
    if (hooks.put_back_notice) tell_put_back(std::move(*hooks.put_back_notice));
  }

  // The program is ending (Quit, or a restart that could not start the program): every
  // download and install stops, tar's process group with it, and removes what it wrote.
  ~UpdaterFacility() override {
    std::unique_lock lock(state_->mutex);
    state_->closing = true;
    for (auto& [id, pending] : state_->updates) pending.stop.request_stop();
    state_->idle.wait_for(lock, kStopWait, [&] { return state_->working == 0; });
    if (state_->watch) state_->watch->abandon();
    // Still here after an install: the new version was never started in place of this one
    // (the program quit first). The user keeps a program that runs.
    if (auto undone = put_back_replaced(); !undone.empty()) {
      std::fprintf(stderr, "the new version was not started: %s\n", undone.c_str());
    }
  }

  // The window stays with this version: so does the bundle.
  std::string restart_failed() override {
    std::lock_guard lock(state_->mutex);
    if (state_->watch) state_->watch->abandon();
    state_->watch.reset();
    return put_back_replaced();
  }

  std::string restart_refused() override {
    auto job = running_job();
    if (!job) return {};
    return fmt::format(
        "Brackenwolde cannot restart while {} is running; try again when it has "
        "finished",
        *job);
  }

  // A new version about to start in place of this one is watched until its page boots.
  std::vector<std::string> prepare_restart(std::span<const std::string> command_line) override {
    std::lock_guard lock(state_->mutex);
    if (!state_->replaced || !state_->lock) return {};
    auto watch = RestartWatch::start(*state_->replaced, *state_->lock,
                                     state_->updater.settings().program_name, command_line,
                                     kNewVersionProofLimit);
    if (!watch) {
      std::fprintf(stderr, "%s\n", watch.error().c_str());
      return {};
    }
    state_->watch.emplace(std::move(*watch));
    return {state_->watch->proof_variable()};
  }

  void call(std::string_view operation, const JsonPayload& payload,
            std::shared_ptr<ReplySink> reply) override {
    auto args = facility_args("plugin:updater|" + std::string(operation), payload.text);
    if (!args) return reply->reject(args.error());
    if (operation == "check") {
      run(reply, [state = state_]() -> std::expected<std::string, std::string> {
        auto found = state->updater.check();
        if (!found) return std::unexpected(found.error());
        if (!*found) return std::string("null");
        std::lock_guard lock(state->mutex);
        auto rid = ++state->next_rid;
        Json info = {
            {"rid", rid},
            {"version", (*found)->version},
            {"current_version", state->updater.settings().current_version},
            {"notes", (*found)->notes},
            {"date", (*found)->pub_date ? Json(*(*found)->pub_date) : nullptr},
        };
        state->updates[rid] = Pending{std::move(**found), {}, {}, false};
        return compact(info);
      });
      return;
    }
    bool download = operation == "download" || operation == "download_and_install";
    bool install = operation == "install" || operation == "download_and_install";
    bool cancel = operation == "cancel";
    if (!download && !install && !cancel) {
      reply->reject(command_not_found_message("plugin:updater|" + std::string(operation)));
      return;
    }
    auto rid = args->find("rid");
    if (rid == args->end() || !rid->is_number_unsigned()) {
      reply->reject("invalid argument `rid`: expected the id of a checked update");
      return;
    }
    auto id = rid->get<std::uint64_t>();
    if (cancel) return cancel_download(id, *reply);
    auto channel = optional_string(*args, "on_event");
    if (!channel) return reply->reject(channel.error());
    {
      std::lock_guard lock(state_->mutex);
      auto found = state_->updates.find(id);
      if (found == state_->updates.end()) return reply->reject(kNoSuchUpdate);
      if (state_->closing) return reply->reject(std::string(kUpdateCancelled));
      if (install) {
        if (auto refused = install_refused(); !refused.empty()) return reply->reject(refused);
      }
      // One update at a time: a second download beside the first would only waste the disk.
      for (const auto& [other, pending] : state_->updates) {
        if (pending.active) return reply->reject(kAlreadyUpdating);
      }
      found->second.active = true;
    }
    track(state_,
          [state = state_, &emitter = shell_.emitter(), id, download, install,
           channel = channel->value_or(""), running = running_job_, reply = std::move(reply)] {
            auto result = update_step(*state, emitter, id, download, install, channel,
                                      [&running] { return install_refused_for(running); });
            {
              std::lock_guard lock(state->mutex);
              if (auto found = state->updates.find(id); found != state->updates.end()) {
                found->second.active = false;
              }
            }
            if (result) {
              reply->resolve(std::move(*result));
            } else {
              reply->reject(std::move(result.error()));
            }
          });
  }

 private:
  static constexpr char kNoSuchUpdate[] = "No update package is available for this rid";
  static constexpr char kAlreadyUpdating[] = "an update is already being downloaded or installed";
  static constexpr char kPutBackTitle[] = "The update could not start";
  // Long enough for a download to notice its stop and tar to be ended and its files removed.
  static constexpr std::chrono::seconds kStopWait{10};

  struct Pending {
    UpdateInfo info;
    std::shared_ptr<DownloadedPackage> package;  // verified, once downloaded
    std::stop_source stop;                       // cancels it for good
    bool active = false;                         // a download or install of it runs
  };
  struct State {
    explicit State(Updater u) : updater(std::move(u)) {}
    Updater updater;
    std::mutex mutex;
    std::uint64_t next_rid = 0;
    std::map<std::uint64_t, Pending> updates;
    // The application the last install replaced, until the new one has started.
    std::optional<ReplacedBundle> replaced;
    // Held from the start of an install until the new version is proven or put back: no other
    // copy of the program updates the same folder meanwhile.
    std::optional<UpdateLock> lock;
    // The watcher of the restart into the new version, once it started.
    std::optional<RestartWatch> watch;
    // The downloads, installs and clean-ups running, which the program's end waits for.
    int working = 0;
    std::condition_variable idle;
    bool closing = false;
  };

  // Puts the application the last install replaced back in place of the new one, which goes;
  // says how that went, or nothing when no install replaced one. Under the state's mutex.
  std::string put_back_replaced() {
    if (!state_->replaced) return {};
    auto back = state_->replaced->put_back();
    state_->replaced.reset();
    state_->lock.reset();
    return back ? "the previous version was put back" : back.error();
  }

  // Runs `work` on a thread of its own, counted until it ends.
  template <typename Work>
  static void track(const std::shared_ptr<State>& state, Work work) {
    {
      std::lock_guard lock(state->mutex);
      ++state->working;
    }
    std::thread([state, work = std::move(work)]() mutable {
      work();
      std::lock_guard lock(state->mutex);
      --state->working;
      state->idle.notify_all();
    }).detach();
  }

  // Downloads and/or installs the checked update `id`, its progress merged to a human pace.
  static std::expected<std::string, std::string> update_step(
      State& state, EventEmitter& emitter, std::uint64_t id, bool download, bool install,
      const std::string& channel, const std::function<std::string()>& refused) {
    std::optional<UpdateInfo> update;
    std::shared_ptr<DownloadedPackage> package;
    std::stop_token stop;
    {
      std::lock_guard lock(state.mutex);
      auto found = state.updates.find(id);
      if (found == state.updates.end()) return std::unexpected(kNoSuchUpdate);
      update = found->second.info;
      package = found->second.package;
      stop = found->second.stop.get_token();
    }
    // One copy of the program at a time installs into the bundle's folder; another one is
    // turned away before it downloads anything.
    std::optional<UpdateLock> lock;
    if (install) {
      auto taken = UpdateLock::take(state.updater.settings().bundle);
      if (!taken) return std::unexpected(std::move(taken.error()));
      lock.emplace(std::move(*taken));
    }
    if (download) {
      DownloadPacer paced([&](const DownloadEvent& event) {
        if (!channel.empty() && !stop.stop_requested()) {
          emitter.emit(channel, compact(event_json(event)));
        }
      });
      auto file = state.updater.download(*update, std::ref(paced), stop);
      if (!file) return std::unexpected(file.error());
      package = std::make_shared<DownloadedPackage>(std::move(*file));
    }
    if (install) {
      if (!package) return std::unexpected("The update has not been downloaded yet");
      // A cancel that came while the download ended still keeps the update out.
      if (stop.stop_requested()) return std::unexpected(std::string(kUpdateCancelled));
      // A clean or a scan started while the package came: nothing is swapped under it.
      if (auto why = refused(); !why.empty()) return std::unexpected(std::move(why));
      auto replaced = state.updater.install(*package, stop);
      if (!replaced) return std::unexpected(std::move(replaced.error()));
      std::lock_guard guard(state.mutex);
      state.updates.erase(id);
      state.replaced.emplace(std::move(*replaced));
      state.lock.emplace(std::move(*lock));
    } else {
      std::lock_guard guard(state.mutex);
      state.updates[id].package = std::move(package);
    }
    return std::string("null");
  }

  // Stops the update's download, which then fails as cancelled and removes what it wrote; the
  // update is never installed afterwards.
  void cancel_download(std::uint64_t id, ReplySink& reply) {
    {
      std::lock_guard lock(state_->mutex);
      auto found = state_->updates.find(id);
      if (found == state_->updates.end()) return reply.reject(kNoSuchUpdate);
      found->second.stop.request_stop();
    }
    reply.resolve("null");
  }

  // Network and disk work stay off the main thread.
  template <typename Work>
  static void run(std::shared_ptr<ReplySink> reply, Work work) {
    std::thread([reply = std::move(reply), work = std::move(work)]() mutable {
      auto result = work();
      if (result) {
        reply->resolve(std::move(*result));
      } else {
        reply->reject(std::move(result.error()));
      }
    }).detach();
  }

  std::optional<std::string> running_job() const {
    return running_job_ ? running_job_() : std::nullopt;
  }

  std::string install_refused() const { return install_refused_for(running_job_); }

  static std::string install_refused_for(
      const std::function<std::optional<std::string>()>& running) {
    auto job = running ? running() : std::nullopt;
    if (!job) return {};
    return fmt::format(
        "the update cannot be installed while {} is running; try again when it "
        "has finished",
        *job);
  }

  // Says, over the window, that a new version could not start and this one was put back; once
  // the event loop runs, so that the window is shown beneath it.
  void tell_put_back(std::string notice) {
    if (!notice.empty()) notice[0] = static_cast<char>(std::toupper(notice[0]));
    struct Told {
      ShellServices* shell;
      std::string notice;
    };
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer raw) -> gboolean {
          auto* told = static_cast<Told*>(raw);
          GtkWidget* dialog =
              gtk_message_dialog_new(told->shell->window(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                     GTK_BUTTONS_CLOSE, "%s", kPutBackTitle);
          gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s.",
                                                   told->notice.c_str());
          gtk_window_set_title(GTK_WINDOW(dialog), kPutBackTitle);
          g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
          gtk_widget_show(dialog);
          return G_SOURCE_REMOVE;
        },
        new Told{&shell_, std::move(notice)},
        +[](gpointer raw) { delete static_cast<Told*>(raw); });
  }

  ShellServices& shell_;
  std::shared_ptr<State> state_;
  std::function<std::optional<std::string>()> running_job_;
};

}  // namespace

std::unique_ptr<ShellFacility> make_updater_facility(ShellServices& shell, UpdaterSettings settings,
                                                     UpdaterHooks hooks) {
  return std::make_unique<UpdaterFacility>(shell, std::move(settings), std::move(hooks));
}

}  // namespace bw
