// Google Benchmark of the catalog reads on a catalog the size of a large home: 28 categories,
// 200,000 items. A page of 2,000 items and the resolution of 100,000 ids, both as the state
// operation and as the whole command call (decoding, the copy and the reply's JSON); the
// selection's command is the preview, which resolves it first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/dispatch.hpp"
#include "runtime/memory_reuse.hpp"
#include "state/item_listing.hpp"
#include "state/selection.hpp"

namespace bw::bench {
namespace {

constexpr std::size_t kCategoryCount = 28;
constexpr std::size_t kItemCount = 200'000;
constexpr std::size_t kPageSize = 2'000;
constexpr std::size_t kSelectionSize = 100'000;

// 27 ordinary categories and "large_files", the one that is sorted on every page; the items
// are spread evenly, with sizes in no order.
struct BigCatalog {
  std::shared_ptr<AppState> state = std::make_shared<AppState>(Settings{});
  std::vector<std::string> selection;
  std::string selection_args;  // {"itemIds":[...]}

  BigCatalog() {
    Catalog catalog;
    for (std::size_t i = 0; i < kItemCount; ++i) {
      const std::size_t category = i % kCategoryCount;
      const std::string category_id =
          category == 0 ? std::string("large_files") : "category_" + std::to_string(category);
      const std::string path = "/home/user/Library/Caches/" + category_id + "/folder-" +
                               std::to_string(i / kCategoryCount) + "/data.bin";
      const std::uint64_t bytes = (i * 2'654'435'761u) % 10'000'000'000u;
      catalog[category_id].push_back(
          item_for_path(category_id, path, bytes, 3, std::nullopt, true, "Rebuilt on demand."));
    }
    // Every other item, from all categories, in catalog order.
    for (const auto& [id, items] : catalog) {
      for (std::size_t i = 0; i < items.size() && selection.size() < kSelectionSize; i += 2) {
        selection.push_back(items[i].id);
      }
    }
    *state->catalog.lock() = std::move(catalog);
    selection_args = R"({"itemIds":[)";
    for (const auto& id : selection) selection_args += '"' + id + "\",";
    selection_args.back() = ']';
    selection_args += '}';
  }
};

BigCatalog& big_catalog() {
  static BigCatalog catalog;
  return catalog;
}

class NoEvents : public EventEmitter {
 public:
  void emit(std::string_view, std::string) noexcept override {}
};

class KeptReply : public ReplySink {
 public:
  void resolve(std::string json_value) override { text = std::move(json_value); }
  void reject(std::string message) override { text = std::move(message); }
  std::string text;
};

void list_page(benchmark::State& run, std::string_view category_id) {
  AppState& state = *big_catalog().state;
  for (auto _ : run) {
    ItemPage page = list_category_items(state, category_id, kPageSize, kPageSize);
    benchmark::DoNotOptimize(page);
  }
}

void BM_ListPageOrdinaryCategory(benchmark::State& run) { list_page(run, "category_7"); }
void BM_ListPageLargeFiles(benchmark::State& run) { list_page(run, "large_files"); }

void BM_ResolveSelection(benchmark::State& run) {
  BigCatalog& catalog = big_catalog();
  for (auto _ : run) {
    auto items = resolve_selection(*catalog.state, catalog.selection);
    if (!items || items->size() != kSelectionSize) run.SkipWithError("resolution failed");
    benchmark::DoNotOptimize(items);
  }
}

// The command as the shell calls it: the reply is the page's JSON text.
void BM_ListCategoryItemsCommand(benchmark::State& run) {
  const CommandContext context{big_catalog().state, std::make_shared<NoEvents>(),
                               std::make_shared<Runtime>()};
  const std::string args = R"({"categoryId":"large_files","limit":2000,"offset":2000})";
  for (auto _ : run) {
    auto reply = std::make_shared<KeptReply>();
    handle_invoke(context, InvokeCall{"list_category_items", JsonPayload{args}, reply});
    if (!reply->text.starts_with(R"({"items":[{)")) run.SkipWithError("no page");
    benchmark::DoNotOptimize(reply->text);
  }
}

// The 100,000 ids as the command's decoder reads them from the call's JSON text.
void BM_DecodeSelectionArgs(benchmark::State& run) {
  const InvokePayload payload = JsonPayload{big_catalog().selection_args};
  for (auto _ : run) {
    const CommandArgs args("preview_clean", payload);
    auto ids = args.string_list("itemIds");
    if (!ids || ids->size() != kSelectionSize) run.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(ids);
  }
}

void BM_PreviewCleanCommand(benchmark::State& run) {
  const CommandContext context{big_catalog().state, std::make_shared<NoEvents>(),
                               std::make_shared<Runtime>()};
  for (auto _ : run) {
    auto reply = std::make_shared<KeptReply>();
    handle_invoke(context,
                  InvokeCall{"preview_clean", JsonPayload{big_catalog().selection_args}, reply});
    if (!reply->text.starts_with(R"({"bytes":)")) run.SkipWithError(reply->text.c_str());
    benchmark::DoNotOptimize(reply->text);
  }
}

BENCHMARK(BM_ListPageOrdinaryCategory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPageLargeFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCategoryItemsCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSelectionArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewCleanCommand)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bw::bench

// The allocator kept as the application keeps it.
int main(int argc, char** argv) {
  bw::keep_freed_memory_for_reuse();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
