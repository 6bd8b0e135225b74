/*
 * Holds the two measuring functions to the same answer on each text, at the limit and one past it,
 * then on a value nested far deeper.
 */
#include "base/json_nesting.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zel {
namespace {

std::string nested(std::size_t levels, const std::string& inside = "") {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

TEST(JsonNesting, TheTextAndItsValueAreMeasuredAlike) {
  struct Case {
    std::string text;
    // The expected offset is that of the first bracket too many. After the 5 bytes of {"a": the
    // object is level 1, so the 256th bracket opens level 257, at offset 5 + 256 - 1 = 260.
    std::size_t past;  // npos: within the limit
  } const cases[] = {
      {nested(kMaxJsonNesting), std::string::npos},
      {nested(kMaxJsonNesting + 1), kMaxJsonNesting},
      {"{\"a\":" + nested(kMaxJsonNesting - 1) + "}", std::string::npos},
      {"{\"a\":" + nested(kMaxJsonNesting) + "}", 5 + kMaxJsonNesting - 1},
      // Brackets inside strings, escaped quotes included, do not count.
      {"[\"" + std::string(300, '[') + "\\\"" + std::string(300, '{') + "\"]",
       std::string::npos},
      // Siblings do not add up.
      {"[" + nested(200) + "," + nested(200) + "]", std::string::npos},
      {"42", std::string::npos},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters, since the texts run to hundreds of brackets.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json_nesting_past(c.text.data(), c.text.data() + c.text.size()), c.past);
    EXPECT_EQ(json_value_nests_past(nlohmann::json::parse(c.text)),
              c.past != std::string::npos);
  }
}

TEST(JsonNesting, AValueTooDeepToPrintIsMeasured) {
  const std::string text = nested(200000);
  const nlohmann::json deep = nlohmann::json::parse(text);
  EXPECT_TRUE(json_value_nests_past(deep));
  // A depth equal to the limit is still within it.
  EXPECT_FALSE(json_value_nests_past(deep, 200000));
  EXPECT_EQ(json_nesting_past(text.data(), text.data() + text.size(), 200000), std::string::npos);
}

}  // namespace
}  // namespace zel
