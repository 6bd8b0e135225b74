/*
 * Tests the JSON text form of an id list through string streams: a round trip first, then values
 * that must be refused without touching the ids or the text.
 */
#include "compiler/backend/id_collection.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/log_capture_testutil.h"
#include "base/logging.h"

namespace zel {
namespace compiler {
namespace {

using Ids = std::vector<uint32_t>;

std::string text_of(const IDCollection& ids) {
  std::ostringstream out;
  ids.ostream(out);
  return out.str();
}

TEST(IDCollection, WritesTheIdsInListOrderWithoutItsText) {
  IDCollection ids;
  EXPECT_EQ(text_of(ids), "[]");
  ids.push_back(5);
  ids.push_back(1);
  ids.push_back(5);
  ids.text = "not written";
  EXPECT_EQ(text_of(ids), "[5,1,5]");

  // Starts with a text of its own, so that the empty text checked below shows that reading clears
  // it.
  IDCollection back;
  back.text = "old";
  std::istringstream in(text_of(ids));
  back.istream(in);
  EXPECT_EQ(static_cast<const Ids&>(back), (Ids{5, 1, 5}));
  EXPECT_EQ(back.text, "");
}

TEST(IDCollection, AValueOfAnotherShapeLeavesTheListAndSaysSo) {
  // The second value fails late: 1 has already converted when "2" is refused, so a list filled in
  // place would show [9,1]. Null would pass as an empty list without the array check.
  for (const char* text : {R"({"a": 1})", R"([1, "2"])", "null"}) {
    IDCollection ids;
    ids.push_back(9);
    ids.text = "kept";
    const std::string out = zel::testing::logged_by(wlog::kRuntimeId, [&] {
      std::istringstream in(text);
      ids.istream(in);
      EXPECT_TRUE(in.fail()) << text;
    });
    EXPECT_EQ(out.rfind("Invalid json stream IDCollection[json.exception.type_error.302]", 0), 0u)
        << text << ": " << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(static_cast<const Ids&>(ids), (Ids{9})) << text;
    EXPECT_EQ(ids.text, "kept");
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
