/*
 * Compares JSON values by shape against contract documents stored under the contract folder.
 * compare walks expected and actual together and appends one line per difference, each prefixed
 * with a path such as $.items[0].name. shape_differences starts that walk at "$". matches_contract
 * parses a reply, loads the named document and turns the differences into a gtest assertion with
 * the reply attached.
 */
#include "testing/json_shape.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bw::testing {
namespace {

using Json = nlohmann::ordered_json;

std::string kind(const Json& value) {
  // Folds every number type into one kind, so an integer against a float is no difference.
  return value.is_number() ? "number" : std::string(value.type_name());
}

void compare(const Json& expected, const Json& actual, const std::string& at,
             std::vector<std::string>& out) {
  // A null on either side ends the check for that value and everything beneath it.
  if (expected.is_null() || actual.is_null()) return;
  if (kind(expected) != kind(actual)) {
    out.push_back(at + ": " + kind(actual) + " where the contract has " + kind(expected));
    return;
  }
  if (expected.is_array()) {
    // Only the first elements are compared, e.g. [1, "a"] against [2] agrees. An empty array on
    // either side ends the check.
    if (!expected.empty() && !actual.empty())
      compare(expected.front(), actual.front(), at + "[0]", out);
    return;
  }
  if (!expected.is_object()) return;
  // ordered_json keeps file order, so keys are matched by position, not looked up by name.
  auto want = expected.items().begin();
  auto got = actual.items().begin();
  for (; want != expected.items().end() && got != actual.items().end(); ++want, ++got) {
    if (want.key() != got.key()) {
      out.push_back(at + ": key `" + got.key() + "` where the contract has `" + want.key() + "`");
      return;  // every later key is out of step too
    }
    compare(want.value(), got.value(), at + "." + want.key(), out);
  }
  // After the shorter object runs out, each key left on the other side is reported as missing or
  // extra.
  for (; want != expected.items().end(); ++want)
    out.push_back(at + ": no key `" + want.key() + "`");
  for (; got != actual.items().end(); ++got) {
    out.push_back(at + ": key `" + got.key() + "` the contract does not have");
  }
}

const std::filesystem::path kContract = BW_CONTRACT_DIR;

}  // namespace

std::vector<std::string> shape_differences(const Json& expected, const Json& actual) {
  std::vector<std::string> out;
  compare(expected, actual, "$", out);
  return out;
}

Json contract_document(std::string_view name) {
  const auto path = kContract / (std::string(name) + ".json");
  std::ifstream in(path);
  if (!in) throw std::runtime_error("no contract document " + path.string());
  // The throwing parse makes a malformed contract document abort the test.
  return Json::parse(in);
}

std::vector<std::string> contract_names(std::string_view folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kContract / folder)) {
    // Names are stems without the folder, so a caller prefixes the folder before passing one to
    // contract_document.
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

::testing::AssertionResult matches_contract(std::string_view name, std::string_view json_text) {
  // The non-throwing parse turns bad text into a failure message instead of an exception.
  const Json actual = Json::parse(json_text, nullptr, false);
  if (actual.is_discarded()) {
    return ::testing::AssertionFailure() << name << ": not JSON: " << json_text;
  }
  const auto differences = shape_differences(contract_document(name), actual);
  if (differences.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << name << " differs from its contract document:";
  for (const auto& line : differences) failure << "\n  " << line;
  return failure << "\n  the reply: " << json_text;
}

}  // namespace bw::testing
