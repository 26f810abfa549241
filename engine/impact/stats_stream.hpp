#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "impact/records.hpp"
#include "storage/data_file_reader.hpp"

namespace bw {

// The statistics read from their text handed over a piece at a time (`next_piece` gives the
// pieces in order, then an empty one), by a scan of the system's own as strict as the strict
// parser and read_stats_json's rules: no tree of the document is built and the text is never
// held whole. Without `keep_categories` the categories are read as strictly but not kept.
// nullopt when the text is no valid statistics.
std::optional<StatsFile> read_stats_pieces(const std::function<std::string_view()>& next_piece,
                                           bool keep_categories = true);

// The same, read from the file; nullopt too when it could not be read to its end.
std::optional<StatsFile> read_stats_stream(DataFileReader& file, bool keep_categories = true);

}  // namespace bw
