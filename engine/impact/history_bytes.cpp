#include "impact/history_bytes.hpp"

namespace bw {
namespace {

// Handed to the parser in place of a list passed over.
constexpr std::string_view kEmptyList = ":[]";

}  // namespace

bool HistoryBytes::at_end() {
  if (pass_requested_) {
    pass_requested_ = false;
    refused_ = !pass_id_list();
    stand_in_ = kEmptyList;
  }
  return stand_in_.empty() && !pieces_.fill();
}

void HistoryBytes::advance() {
  if (stand_in_.empty()) {
    pieces_.drop_front();
  } else {
    stand_in_.remove_prefix(1);
  }
}

bool HistoryBytes::pass_id_list() {
  ids_.clear();
  // White space before ':' and '[' is skipped; any other byte there refuses the list.
  if (pieces_.take_past_space() != ':' || pieces_.take_past_space() != '[') return false;
  return pieces_.pass_elements([this](int first) {
    std::string* id = keep_ids_ ? &ids_.emplace_back() : nullptr;
    return first == '"' && pieces_.pass_string(id);
  });
}

}  // namespace bw
