#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "settings/settings.hpp"

namespace bw {

// The record as a JSON object with the 18 keys in field order; an absent `reminder_next_at_ms`
// is null. settings.json holds this object in the form of the application's other files
// (`write_json_file`), so all three are written by one writer.
nlohmann::ordered_json settings_json_value(const Settings& settings);

// The same object without any white space, as the commands send it.
std::string settings_json(const Settings& settings);

}  // namespace bw
