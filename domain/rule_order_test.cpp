/*
 * Runs small sets of made-up rule records through sort_rule_records and compares the order of
 * their rule texts, then stores good and bad source orders in a scratch database and reads them
 * back. The helper record builds names and attributes in the form the key parsing expects, and
 * sorted_texts reduces the sorted records to the last part of their names.
 */
#include "domain/rule_order.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error_message_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/serialization.h"
#include "domain/record_names.h"

namespace zel {
namespace kavero {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A record of the compiler's form: namespaces, source key, line padded to
// three digits, the rule's text; the attributes with the line and, when
// `place` is not negative, the place among the source's rules.
RuleRecord record(const std::string& spaces, const std::string& source, int line,
                  const std::string& text, int place = -1) {
  std::string padded = std::to_string(line);
  while (padded.size() < 3) padded = "0" + padded;
  std::string attributes = "captures=1;groups=;;debug_info=d/r/" + source + ".kav:" +
                           std::to_string(line) + ";rt=1";
  if (place >= 0) attributes += ";order=" + std::to_string(place);
  return {"rule_" + spaces + "$DAZ:" + source + ".kav__l" + padded + "_" + text, attributes};
}

// Takes the records by value, since sorting changes them and the case table is const. The text is
// what follows the last underscore, so a case's text must hold none.
std::vector<std::string> sorted_texts(std::vector<RuleRecord> records,
                                      const std::map<uint32_t, size_t>& order) {
  sort_rule_records(records, order);
  std::vector<std::string> texts;
  for (const RuleRecord& r : records) {
    const std::string& name = std::get<0>(r);
    texts.push_back(name.substr(name.rfind('_') + 1));
  }
  return texts;
}

// Source numbers are read as hexadecimal up to the underscore: "a_c" is source 10 and "10_x" is
// 16. With {{0, 2}, {1, 0}, {10, 1}} the sources 1, 10 and 0 get the ranks 0, 1 and 2, hence A, C,
// B. Where the record leaves out source 2, "2_n" gets 2 + 2 = 4, behind the ranks 0 and 1.
TEST(RuleOrder, BySourceThenLineAsANumberThenPlace) {
  const struct {
    const char* what;
    std::vector<RuleRecord> records;  // in the order of their names
    std::map<uint32_t, size_t> source_order;
    std::vector<std::string> expected;
  } cases[] = {
      {"line 1000 after line 100",
       {record("", "0_a", 1000, "P"), record("", "0_a", 100, "Q"), record("", "0_a", 99, "R")},
       {},
       {"R", "Q", "P"}},
      {"on one line by place, not by the text",
       {record("", "0_a", 2, "City", 1), record("", "0_a", 2, "Place", 0),
        record("", "0_a", 1, "Zed", 2)},
       {},
       {"Zed", "Place", "City"}},
      {"sources by the record, whatever their numbers",
       {record("", "0_b", 1, "B"), record("", "1_a", 5, "A"), record("", "a_c", 1, "C")},
       {{0, 2}, {1, 0}, {10, 1}},
       {"A", "C", "B"}},
      {"without the record, sources by number, not as text",
       {record("", "10_x", 1, "Sixteen"), record("", "2_y", 1, "Two"), record("", "a_z", 1, "Ten")},
       {},
       {"Two", "Ten", "Sixteen"}},
      {"a source the record does not name comes after those it names",
       {record("", "0_b", 1, "B"), record("", "1_a", 1, "A"), record("", "2_n", 1, "N")},
       {{1, 0}, {0, 1}},
       {"A", "B", "N"}},
      {"namespaces stay apart, in the order of their names",
       {record("", "1_a", 1, "Plain"), record("zones_", "0_b", 1, "Zone"),
        record("people_", "1_a", 9, "Person")},
       {{0, 0}, {1, 1}},
       {"Plain", "Person", "Zone"}},
      {"records alike but for the text keep the order of their names",
       {record("", "0_a", 3, "B"), record("", "0_a", 3, "A")},
       {},
       {"A", "B"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(sorted_texts(c.records, c.source_order), ElementsAreArray(c.expected)) << c.what;
  }
}

TEST(RuleOrder, TheSourceOrderRecord) {
  zel::testing::ScratchFolder folder;
  const auto db = afst::serialization::open_file(folder.str("d.dom"));
  ASSERT_TRUE(afst::serialization::create_cbf_table(db.get()));
  // The table exists but the record does not: that is an empty order, not an error.
  EXPECT_TRUE(read_source_order(db.get()).empty());
  const auto put = [&](const std::string& text) {
    afst::serialization::store_binary_data(db.get(), kSourceOrderRecord, "", text.data(),
                                           text.size());
  };
  put("[3,0,1]");
  EXPECT_EQ(read_source_order(db.get()), (std::map<uint32_t, size_t>{{3, 0}, {0, 1}, {1, 2}}));
  // The second text fails only at its second entry, -1 parses as a signed number, and 4294967296
  // is one more than uint32_t can hold.
  for (const char* bad : {"{}", "[1,\"2\"]", "[-1]", "[4294967296]", "not json"}) {
    put(bad);
    EXPECT_THAT(zel::testing::message_of([&] { read_source_order(db.get()); }),
                HasSubstr("\"source_order\" is no JSON array of source numbers"))
        << bad;
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
