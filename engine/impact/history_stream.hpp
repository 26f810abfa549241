#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "impact/records.hpp"
#include "storage/data_file_reader.hpp"

namespace bw {

// Reads the history file's text one entry at a time, as strictly as read_history_json, so that
// a full history is never held whole: `take` gets each entry as soon as it has been read, with
// its item ids only when `keep_item_ids` answers true for the entry's index (the others' ids are
// checked and dropped). False when the text is not a valid history; whatever was taken before
// that must then be thrown away.
bool read_history_stream(std::string_view text,
                         const std::function<bool(std::size_t index)>& keep_item_ids,
                         const std::function<void(HistoryEntry&& entry)>& take);

// The same, read from the file a piece at a time: the file's text is never held whole. False
// too when the file could not be read to its end.
bool read_history_stream(DataFileReader& file,
                         const std::function<bool(std::size_t index)>& keep_item_ids,
                         const std::function<void(HistoryEntry&& entry)>& take);

// The history file's text written an entry at a time, byte for byte as write_history_json
// writes the whole file.
class HistoryTextWriter {
 public:
  HistoryTextWriter();
  void add(const HistoryEntry& entry);
  // The text added since the last call, for a caller that writes it out as it goes.
  std::string take_written();
  std::size_t written_bytes() const { return text_.size(); }
  std::string finish() &&;

 private:
  std::string text_;
  bool empty_ = true;
};

}  // namespace bw
