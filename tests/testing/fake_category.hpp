/*
 * A scripted CleanupCategory for tests: each virtual answer comes from a public field the test
 * sets. find_items runs an optional hook and then returns the preset items. Every override first
 * appends its own name to a shared call log, so a test can check which calls reached the category
 * and in what order.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/cleanup_category.hpp"

namespace bw::testing {

// A category whose answers a test sets; `on_scan` runs inside scan (to block on a latch, set
// the thread's partial flag, ...) and the calls it receives are recorded in order.
struct FakeCategory : CleanupCategory {
  std::string id_text = "fake";
  std::string name_text = "Fake";
  Tier tier_value = Tier::safe;
  bool available = true;
  bool measure_only_value = false;
  bool selected_value = true;
  std::optional<std::string> hint;
  std::uint64_t budget_secs = 30;
  bool partial_value = false;
  std::vector<CatalogItem> items;
  std::function<void()> on_scan;
  // A shared_ptr, so copies of the fake append to one log and const overrides can still append to
  // it.
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();

  // The comma operator logs the call, then yields the field as the result.
  std::string_view id() const override { return note("id"), id_text; }
  std::string_view display_name() const override { return note("display_name"), name_text; }
  Tier tier() const override { return note("tier"), tier_value; }
  bool is_available() const override { return note("is_available"), available; }
  bool measure_only() const override { return note("measure_only"), measure_only_value; }
  bool selected_by_default() const override { return note("selected_by_default"), selected_value; }
  std::optional<std::string> rebuild_hint() const override { return note("rebuild_hint"), hint; }
  std::uint64_t time_budget_secs() const override { return note("time_budget_secs"), budget_secs; }
  bool was_partial() const override { return note("was_partial"), partial_value; }
  // Logged as "scan". on_scan runs before the items are returned, so it can block mid-scan or set
  // state the caller will see.
  std::vector<CatalogItem> find_items() override {
    note("scan");
    if (on_scan) on_scan();
    return items;
  }

 private:
  void note(const char* call) const { calls->push_back(call); }
};

}  // namespace bw::testing
