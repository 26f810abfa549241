#include "startup/run_app.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "commands/dispatch.hpp"
#include "config/app_context.hpp"
#include "config/app_version.hpp"
#include "config/generated_context.hpp"
#include "platform/https_client.hpp"
#include "reminders/reminder_check.hpp"
#include "runtime/memory_reuse.hpp"
#include "shell/dialog_facility.hpp"
#include "shell/process_facility.hpp"
#include "shell/shell_app.hpp"
#include "shell/startup_trace.hpp"
#include "shell/updater/restart_watch.hpp"
#include "shell/updater_facility.hpp"
#include "startup/help_menu.hpp"
#include "startup/startup_state.hpp"
#include "storage/whole_file.hpp"

namespace bw {
namespace {

// The exit status of a start-up that cannot go on.
constexpr int kStartupFailureStatus = 101;
constexpr std::size_t kContextThreadStack = std::size_t{8} << 20;

[[noreturn]] void stop_start_up(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(kStartupFailureStatus);
}

// The commands are registered before the window exists, so they get this stand-in, which
// forwards to the window's emitter once the set-up step hands it over. Until then (and after
// the window is gone) an event has no page to go to and is dropped.
class ForwardingEmitter : public EventEmitter {
 public:
  void attach(EventEmitter* target) noexcept { target_.store(target); }
  void emit(std::string_view event_name, std::string json_payload) noexcept override {
    if (EventEmitter* target = target_.load()) target->emit(event_name, std::move(json_payload));
  }

 private:
  std::atomic<EventEmitter*> target_{nullptr};
};

// The compiled-in context, built on a thread with a large stack: the generated tables are big
// aggregates and their construction must not depend on the main thread's stack limit.
AppContext build_context_on_large_stack() {
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  int created = pthread_create(
      &thread, &attributes,
      +[](void* raw) -> void* {
        try {
          static_cast<Job*>(raw)->context.emplace(build_app_context());
        } catch (const std::exception& error) {
          std::fprintf(stderr, "the generated context failed during creation: %s\n", error.what());
          std::exit(kStartupFailureStatus);
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) stop_start_up("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

// A program driven by a test may be told to trust the test's own root too, so that its
// feedback reaches a local service; a normal start never reads this variable.
void trust_automation_roots(const ShellOptions& options) {
  if (!options.automation) return;
  const char* file = std::getenv("BRACKENWOLDE_AUTOMATION_ROOTS");
  if (file == nullptr || file[0] == '\0') return;
  auto pem = read_whole_file(file);
  if (!pem) stop_start_up("cannot read the roots named by BRACKENWOLDE_AUTOMATION_ROOTS");
  HttpsClient::trust_extra_roots_for_automation(std::move(*pem));
}

// Tests of enlarged text ask for a zoom level as a user's text size would set it; a normal start
// never reads this variable.
void take_automation_zoom(ShellOptions& options) {
  if (!options.automation) return;
  const char* text = std::getenv("BRACKENWOLDE_AUTOMATION_ZOOM");
  if (text == nullptr || text[0] == '\0') return;
  char* end = nullptr;
  const double level = std::strtod(text, &end);
  if (*end != '\0' || !(level >= 0.5 && level <= 3.0)) {
    stop_start_up("BRACKENWOLDE_AUTOMATION_ZOOM must be a number from 0.5 to 3");
  }
  options.zoom_level = level;
}

std::filesystem::path own_program_path() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("/proc/self/exe") : program;
}

// What a restart would cut: the job holding the slot, if any.
std::optional<std::string> running_job(const AppState& state) {
  if (!state.jobs->current_job_id()) return std::nullopt;
  return state.jobs->kind() == JobKind::clean ? "a clean" : "a scan";
}

}  // namespace

int run_app(int argc, char** argv) {
  // The watch of a restart into a new version: no window, no settings.
  if (argc > 1 && std::string_view(argv[1]) == kWatchUpdateSwitch) {
    return run_restart_watch(std::span<char*>(argv + 2, argv + argc));
  }
  mark_startup("main");
  ShellOptions options = shell_options_from_command_line();
  if (options.print_version) {
    std::printf("%.*s %.*s\n", static_cast<int>(generated::kProductName.size()),
                generated::kProductName.data(), static_cast<int>(kAppVersion.size()),
                kAppVersion.data());
    return 0;
  }
  // Taken from the environment before any thread can read it.
  auto page_boot = std::make_shared<PageBootProof>(PageBootProof::from_environment());
  std::optional<std::string> put_back = put_back_notice();
  keep_freed_memory_for_reuse();
  std::shared_ptr<AppState> state = load_startup_state();
  auto events = std::make_shared<ForwardingEmitter>();
  CommandContext commands{state, events, std::make_shared<Runtime>()};

  // The updater needs the compiled-in configuration, which the context thread builds; the
  // builder takes the facility factories first and the context last, so it is filled in then.
  auto updater = std::make_shared<UpdaterSettings>();

  ShellBuilder builder;
  builder.facility("dialog", make_dialog_facility)
      .facility("process", make_process_facility)
      .facility("updater",
                [updater, state, page_boot, put_back](ShellServices& shell) {
                  return make_updater_facility(
                      shell, *updater,
                      {.running_job = [state] { return running_job(*state); },
                       .page_boot = page_boot,
                       .put_back_notice = put_back});
                })
      .menu_event_handler(handle_menu_event)
      .setup([state, events](AppHandle& app) {
        events->attach(&app.emitter());
        return install_help_menu(app, [state] { reminder_check(state); });
      })
      .invoke_handler([commands, page_boot](InvokeCall call) {
        // The page's first call: its script runs and reaches this program.
        page_boot->booted();
        if (!dispatch_command(commands, call)) {
          call.reply->reject(command_not_found_message(call.name));
        }
      });

  AppContext context = build_context_on_large_stack();
  *updater = updater_settings(context.config, own_program_path());

  trust_automation_roots(options);
  take_automation_zoom(options);
  if (options.automation) {
    if (auto applied = apply_automation_environment(*updater, context.config); !applied) {
      stop_start_up(applied.error().c_str());
    }
  }
  auto app = builder.build(std::move(context), options);
  if (!app) {
    std::fprintf(stderr, "error while running Brackenwolde: %s\n", app.error().c_str());
    std::exit(kStartupFailureStatus);
  }
  int status = (*app)->run();
  events->attach(nullptr);
  return status;
}

}  // namespace bw
