#pragma once

#include <string>
#include <vector>

#include "impact/history_file.hpp"
#include "impact/impact_json.hpp"
#include "storage/whole_file.hpp"
#include "testing/fixture_files.hpp"

namespace bw::testing {

// An entry whose id and item id carry `n`, timestamped `n` seconds after a fixed instant.
inline HistoryEntry numbered_entry(int n, std::uint64_t freed = 1) {
  return HistoryEntry{"entry-" + std::to_string(n),
                      UtcTime{1'700'000'000 + n, 0},
                      {"item-" + std::to_string(n)},
                      freed,
                      freed,
                      {},
                      {},
                      {}};
}

// `count` numbered entries, newest (highest number) first.
inline std::vector<HistoryEntry> numbered_history(int count) {
  std::vector<HistoryEntry> entries;
  for (int n = count - 1; n >= 0; --n) entries.push_back(numbered_entry(n));
  return entries;
}

inline void write_history(const std::vector<HistoryEntry>& entries) {
  write_file(history_path(), write_history_json(HistoryFile{entries}));
}

inline std::string history_text() { return read_whole_file(history_path()).value_or("<missing>"); }

}  // namespace bw::testing
