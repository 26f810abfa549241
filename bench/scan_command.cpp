// bw-bench scan [--timeline] [--only ID]: runs every category (or one) the way a scan job does
// and prints one compact JSON object per category, in catalog order; with --timeline each also
// says when it ended, and one line per tool the scan asked says when its answer came.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_commands.hpp"
#include "category_scan/category_scan.hpp"
#include "package_caches/asked_tools.hpp"
#include "registry/category_registry.hpp"
#include "runtime/semaphore.hpp"
#include "sizing/size_cache.hpp"

namespace bw::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct CategoryRun {
  CategoryScanOutcome outcome;
  double ms = 0;
  double ended_ms = 0;  // since the scan started
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

CategoryRun run_category(CategoryPtr category, Clock::time_point scan_start) {
  const auto start = Clock::now();
  CategoryRun run{run_category_scan(std::move(category)), 0, 0};
  run.ms = ms_since(start);
  run.ended_ms = ms_since(scan_start);
  return run;
}

std::vector<CategoryRun> run_all(std::vector<CategoryPtr>& categories,
                                 Clock::time_point scan_start) {
  std::vector<CategoryRun> runs(categories.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> workers;
  // As many categories at once as the scan job allows, on the processors this process may use.
  for (std::size_t i = 0; i < std::min(scan_permit_count(), categories.size()); ++i) {
    workers.emplace_back([&] {
      for (std::size_t k = next++; k < categories.size(); k = next++) {
        runs[k] = run_category(std::move(categories[k]), scan_start);
      }
    });
  }
  workers.clear();
  return runs;
}

}  // namespace

int run_scan(std::span<char* const> args) {
  // --timeline: each category's end since the scan started, then when each asked tool answered.
  const bool timeline = !args.empty() && std::string_view(args[0]) == "--timeline";
  if (timeline) args = args.subspan(1);
  std::vector<CategoryPtr> categories;
  if (args.empty()) {
    categories = build_category_registry();
  } else if (args.size() == 2 && std::string_view(args[0]) == "--only") {
    CategoryPtr one = find_category(args[1]);
    if (!one) {
      std::fprintf(stderr, "bw-bench scan: no category with id %s\n", args[1]);
      return 2;
    }
    categories.push_back(std::move(one));
  } else {
    std::fputs("usage: bw-bench scan [--timeline] [--only ID]\n", stderr);
    return 2;
  }

  clear_size_cache();
  const auto start = std::chrono::steady_clock::now();
  // As the scan job does: every tool the categories may ask is asked at once.
  std::optional<AskedTools> asked(std::in_place, categories);
  const std::vector<CategoryRun> runs = run_all(categories, start);
  const std::vector<ToolQuestionTiming> answers = asked->timings();
  asked.reset();
  for (const CategoryRun& run : runs) {
    nlohmann::ordered_json out;
    out["id"] = run.outcome.id;
    out["available"] = run.outcome.available;
    out["partial"] = run.outcome.partial;
    out["ms"] = std::round(run.ms * 1000) / 1000;
    if (timeline) out["ended_ms"] = std::round(run.ended_ms * 1000) / 1000;
    out["items"] = nlohmann::ordered_json::array();
    for (const CatalogItem& item : run.outcome.items)
      out["items"].push_back(catalog_item_json(item));
    std::puts(out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  }
  if (timeline) {
    for (const ToolQuestionTiming& answer : answers) {
      nlohmann::ordered_json out;
      out["tool"] = answer.question;
      out["answered_ms"] =
          answer.answered_after ? nlohmann::ordered_json(answer.answered_after->count()) : nullptr;
      std::puts(out.dump().c_str());
    }
  }
  return 0;
}

}  // namespace bw::bench
