#include "shell/updater_facility.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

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
  UpdaterFacility(ShellServices& shell, UpdaterSettings settings)
      : shell_(shell), state_(std::make_shared<State>(Updater(std::move(settings)))) {
    // What an earlier run left beside the bundle (it quit, crashed or lost power mid-update).
    track(state_, [state = state_] { remove_update_leftovers(state->updater.settings().bundle); });
  }

  // The program is ending (Quit, or a restart that could not start the program): every
  // download and install stops, tar's process group with it, and removes what it wrote.
  ~UpdaterFacility() override {
    std::unique_lock lock(state_->mutex);
    state_->closing = true;
    for (auto& [id, pending] : state_->updates) pending.stop.request_stop();
    state_->idle.wait_for(lock, kStopWait, [&] { return state_->working == 0; });
    // Still here after an install: the new version was never started in place of this one
    // (the program quit first). The user keeps a program that runs.
    if (auto undone = put_back_replaced(); !undone.empty()) {
      std::fprintf(stderr, "the new version was not started: %s\n", undone.c_str());
    }
  }

  // The window stays with this version: so does the bundle.
  std::string restart_failed() override {
    std::lock_guard lock(state_->mutex);
    return put_back_replaced();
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
      // One update at a time: a second download beside the first would only waste the disk.
      for (const auto& [other, pending] : state_->updates) {
        if (pending.active) return reply->reject(kAlreadyUpdating);
      }
      found->second.active = true;
    }
    track(state_, [state = state_, &emitter = shell_.emitter(), id, download, install,
                   channel = channel->value_or(""), reply = std::move(reply)] {
      auto result = update_step(*state, emitter, id, download, install, channel);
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
  static std::expected<std::string, std::string> update_step(State& state, EventEmitter& emitter,
                                                             std::uint64_t id, bool download,
                                                             bool install,
                                                             const std::string& channel) {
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
      auto replaced = state.updater.install(*package, stop);
      if (!replaced) return std::unexpected(std::move(replaced.error()));
      std::lock_guard lock(state.mutex);
      state.updates.erase(id);
      state.replaced.emplace(std::move(*replaced));
    } else {
      std::lock_guard lock(state.mutex);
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

  ShellServices& shell_;
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<ShellFacility> make_updater_facility(ShellServices& shell,
                                                     UpdaterSettings settings) {
  return std::make_unique<UpdaterFacility>(shell, std::move(settings));
}

}  // namespace bw
