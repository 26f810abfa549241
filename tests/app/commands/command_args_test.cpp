/*
 * Checks how CommandArgs reads one key, k, out of an invoke payload for a command named probe, and
 * the exact error text each failure gives. Each test builds arguments over a JSON or bytes payload
 * and asks for k in one shape: required or optional string, unsigned number, string list, boolean
 * or raw text. shown turns the result into a single string, which is compared with the expected
 * value or with err, which adds the fixed prefix every error for k carries. Column numbers in the
 * errors are part of what is checked, so several cases pin them.
 */
#include "commands/command_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/deep_json.hpp"

namespace bw {
namespace {

// Lets the case tables write a JSON payload as its text alone.
InvokePayload json(std::string text) { return JsonPayload{std::move(text)}; }

// Arguments over a payload that lives as long as they do.
struct Probe {
  // args is built from the member payload, not from p, which has already been moved from; this
  // holds only because payload is declared first and so initialised first, and swapping the two
  // fields would hand args an unbuilt payload.
  explicit Probe(InvokePayload p) : payload(std::move(p)), args("probe", payload) {}
  InvokePayload payload;
  CommandArgs args;
};

// The decoded value as text, or the error text, so every rule fits one table.
template <typename T>
std::string shown(const CommandArgs::Decoded<T>& decoded) {
  // A failed decode shows as "error: " plus its text, so one expected column can hold both
  // outcomes.
  if (!decoded) return "error: " + decoded.error();
  // Optional numbers print "absent" when the key was missing or null, and their value otherwise.
  if constexpr (std::is_same_v<T, std::optional<std::uint64_t>> ||
                std::is_same_v<T, std::optional<std::uint32_t>>) {
    return *decoded ? std::to_string(**decoded) : "absent";
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return *decoded ? **decoded : "absent";
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    // Each element is followed by a semicolon, so ["a","b"] shows as [a;b;] and an empty list as
    // [], which keeps an empty list apart from a list of one empty string ([;]).
    std::string out = "[";
    for (const auto& s : *decoded) out += s + ";";
    return out + "]";
  } else if constexpr (std::is_same_v<T, bool>) {
    return *decoded ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return std::to_string(*decoded);
  } else {
    // Any other shape is converted with std::string, as used for the required string and raw_json.
    return std::string(*decoded);
  }
}

struct Case {
  InvokePayload payload;
  std::string expected;
};

// The start of every error for key k on command probe; the decoder's own reason follows it.
constexpr std::string_view kPrefix = "error: invalid args `k` for command `probe`: ";

std::string err(std::string_view reason) { return std::string(kPrefix) + std::string(reason); }

// A later duplicate key wins, key names are case sensitive, and a top-level array or null counts
// as an object without k. Columns point at the last character of the offending value: in
// {"k":null} the final l is character 9, and the unclosed object fails at its last character,
// column 8.
TEST(CommandArgs, RequiredString) {
  const std::vector<Case> cases = {
      {json(R"({"k":"v"})"), "v"},
      {json(R"({"k":"v","extra":[1,{"x":2}]})"), "v"},
      {json(R"({"k":"first","k":"last"})"), "last"},
      {json(R"({"K":"v"})"), err("command probe missing required key k")},
      {json("{}"), err("command probe missing required key k")},
      {json("[]"), err("command probe missing required key k")},
      {json("null"), err("command probe missing required key k")},
      {json(R"({"k":null})"), err("invalid type: null, expected a string at line 1 column 9")},
      {json(R"({"k": 5})"), err("invalid type: integer `5`, expected a string at line 1 column 7")},
      {json(R"({"k":"v")"), err("EOF while parsing an object at line 1 column 8")},
      {InvokePayload(BytesPayload{{'{', '}'}}),
       err("command probe expected a value for key k but the IPC call used a bytes payload")},
  };
  for (const auto& c : cases) {
    // The cases vector outlives this args, so the payload it reads stays alive without a Probe.
    const CommandArgs args("probe", c.payload);
    EXPECT_EQ(shown(args.string("k")), c.expected);
  }
}

// Missing and null both read as absent, and only JSON integers are accepted: 2.0 and 2e3 are
// refused as floating point though their values are whole. 2^64 overflows at column 25, the five
// characters of {"k": plus its twenty digits; the 32-bit reader refuses 4294967296 at column 15
// the same way but takes -0 as 0.
TEST(CommandArgs, OptionalUnsignedNumbers) {
  const std::vector<std::pair<std::string, std::string>> u64_cases = {
      {"{}", "absent"},
      {R"({"k":null})", "absent"},
      {R"({"k":0})", "0"},
      {R"({"k":2000})", "2000"},
      {R"({"k":18446744073709551615})", "18446744073709551615"},
      {R"({"k":-1})", err("invalid value: integer `-1`, expected an unsigned 64-bit integer at "
                          "line 1 column 7")},
      {R"({"k":2.5})", err("invalid type: floating point `2.5`, expected an unsigned 64-bit "
                           "integer at line 1 column 8")},
      {R"({"k":2.0})", err("invalid type: floating point `2.0`, expected an unsigned 64-bit "
                           "integer at line 1 column 8")},
      {R"({"k":2e3})", err("invalid type: floating point `2e3`, expected an unsigned 64-bit "
                           "integer at line 1 column 8")},
      {R"({"k":"5"})", err("invalid type: string \"5\", expected an unsigned 64-bit integer at "
                           "line 1 column 8")},
      {R"({"k":18446744073709551616})",
       err("invalid value: integer `18446744073709551616`, expected an unsigned 64-bit integer "
           "at line 1 column 25")},
  };
  for (const auto& [text, expected] : u64_cases) {
    // The Probe temporary lasts to the end of this statement, so its payload outlives both the
    // read and shown.
    EXPECT_EQ(shown(Probe(json(text)).args.optional_u64("k")), expected) << text;
  }
  const std::vector<std::pair<std::string, std::string>> u32_cases = {
      {"{}", "absent"},
      {R"({"k":4294967295})", "4294967295"},
      {R"({"k":4294967296})", err("invalid value: integer `4294967296`, expected an unsigned "
                                  "32-bit integer at line 1 column 15")},
      {R"({"k":-0})", "0"},
  };
  for (const auto& [text, expected] : u32_cases) {
    EXPECT_EQ(shown(Probe(json(text)).args.optional_u32("k")), expected) << text;
  }
  // A bytes payload is an error even for an optional key, unlike a JSON payload without k.
  EXPECT_EQ(shown(Probe(BytesPayload{}).args.optional_u64("k")),
            err("command probe expected a value for key k but the IPC call used a bytes payload"));
  // A JSON payload that is not an object reads as a missing key, which for an optional key is
  // absent.
  EXPECT_EQ(shown(Probe(json("[1]")).args.optional_u64("k")), "absent");
}

TEST(CommandArgs, ListsBooleansAndRequiredNumbers) {
  EXPECT_EQ(shown(Probe(json(R"({"k":["a","b"]})")).args.string_list("k")), "[a;b;]");
  EXPECT_EQ(shown(Probe(json(R"({"k":[]})")).args.string_list("k")), "[]");
  EXPECT_EQ(shown(Probe(json(R"({"k":["a",1]})")).args.string_list("k")),
            err("invalid type: integer `1`, expected a string at line 1 column 11"));
  // A list is read again from the text when asked for: its faults keep their place.
  EXPECT_EQ(shown(Probe(json("{\"j\":[[1]],\n\"k\":[\"a\",\n [\"b\"]]}")).args.string_list("k")),
            err("invalid type: sequence, expected a string at line 3 column 2"));
  EXPECT_EQ(shown(Probe(json(R"({"k":"a"})")).args.string_list("k")),
            err("invalid type: string \"a\", expected a sequence at line 1 column 8"));
  // Booleans are read strictly: the string "true" is a type error, and null is refused for a
  // boolean or a required number, though an optional string takes it as absent.
  EXPECT_EQ(shown(Probe(json(R"({"k":true})")).args.boolean("k")), "true");
  EXPECT_EQ(shown(Probe(json(R"({"k":"true"})")).args.boolean("k")),
            err("invalid type: string \"true\", expected a boolean at line 1 column 11"));
  EXPECT_EQ(shown(Probe(json(R"({"k":null})")).args.boolean("k")),
            err("invalid type: null, expected a boolean at line 1 column 9"));
  EXPECT_EQ(shown(Probe(json(R"({"k":null})")).args.u64("k")),
            err("invalid type: null, expected an unsigned 64-bit integer at line 1 column 9"));
  EXPECT_EQ(shown(Probe(json(R"({"k":null})")).args.optional_string("k")), "absent");
}

TEST(CommandArgs, RawTextIsKeptExactlyForStrictReaders) {
  const std::string payload = "{\"k\" : {\"a\": 30.0,\n \"a\": 3e1} , \"z\":1}";
  const Probe probe(json(payload));
  // raw_json hands back the value's text exactly as written: the spacing, the newline, the
  // duplicate key a and both spellings of thirty survive, leaving a stricter reader to judge them.
  auto raw = probe.args.raw_json("k");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(*raw, "{\"a\": 30.0,\n \"a\": 3e1}");
  // A missing key fails as it does for string.
  EXPECT_EQ(shown(Probe(json("{}")).args.raw_json("k")),
            err("command probe missing required key k"));
  // invalid builds the same prefix a decode error gets, without the "error: " that shown adds, so
  // a strict reader's own complaint reads like a decode failure.
  EXPECT_EQ(probe.args.invalid("k", "duplicate field `a`"),
            "invalid args `k` for command `probe`: duplicate field `a`");
}

// Nesting past the limit anywhere in the payload is refused whatever its depth, even where
// no argument is read; at the limit the arguments beside it read as usual.
TEST(CommandArgs, NestingPastTheLimitIsRefusedAtAnyDepth) {
  // Each value from deep_json_values nests past the limit under x, beside k, and reading k still
  // fails. Only the prefix is checked because the column depends on the shape, and the logged
  // message is cut to 200 characters.
  for (const testing::DeepJson& deep : testing::deep_json_values()) {
    const Probe probe(json(R"({"k":["a"],"x":)" + deep.text + "}"));
    const std::string decoded = shown(probe.args.string_list("k"));
    EXPECT_TRUE(decoded.starts_with(err("recursion limit exceeded at line 1 column ")))
        << deep.shape << " " << deep.depth << ": " << decoded.substr(0, 200);
  }
  // Values made for depth kJsonDepthLimit - 1, placed inside the outer object, must leave k
  // readable.
  for (const testing::DeepJson& deep : testing::deep_json_values({kJsonDepthLimit - 1})) {
    const Probe probe(json(R"({"k":["a"],"x":)" + deep.text + "}"));
    EXPECT_EQ(shown(probe.args.string_list("k")), "[a;]") << deep.shape;
  }
}

}  // namespace
}  // namespace bw
