#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace bw::testing {

// Where `actual` differs in shape from `expected`, one line per difference (none when they
// agree). The shape is the object keys in their order, and the JSON type of every value:
// objects are compared key by key, arrays by their first elements, and all numbers are one type.
// A null on either side agrees with any value, since a nullable field has no other type to
// show; an empty array on either side agrees with any array.
std::vector<std::string> shape_differences(const nlohmann::ordered_json& expected,
                                           const nlohmann::ordered_json& actual);

// A document of the folder `contract/` at the repository root, by its path there without
// ".json" ("commands/get_volumes", "events/scan.done"), keys in the file's order.
nlohmann::ordered_json contract_document(std::string_view name);

// The names of the documents of one folder of `contract/` ("commands"), sorted.
std::vector<std::string> contract_names(std::string_view folder);

// Passes when the JSON text has the shape of the contract document `name`.
::testing::AssertionResult matches_contract(std::string_view name, std::string_view json_text);

}  // namespace bw::testing
