#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "settings/global_settings.hpp"

namespace bw {
namespace {

// Two records that differ in every kind of field; a torn copy would match neither.
Settings variant(bool odd) {
  Settings s = default_settings();
  s.expert_mode = !odd;
  s.downloads_age_days = odd ? 1 : 2;
  s.excluded_paths.assign(odd ? 3 : 40, std::string(odd ? 100 : 5, odd ? 'a' : 'b'));
  s.appearance = odd ? std::string(200, 'o') : "light";
  s.reminder_next_at_ms = odd ? std::optional<std::uint64_t>{} : 7;
  return s;
}

TEST(GlobalSettingsConcurrency, SnapshotsSeeWholeRecordsWhileReplaced) {
  const Settings a = variant(true);
  const Settings b = variant(false);
  replace_settings(a);

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const Settings s = settings_snapshot();
        if (s != a && s != b) torn.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) replace_settings(i % 2 == 0 ? b : a);
  stop = true;
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(settings_snapshot(), a);  // the last replacement (i = 1999) wrote `a`
}

}  // namespace
}  // namespace bw
