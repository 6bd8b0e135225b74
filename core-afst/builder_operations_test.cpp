/*
 * Checks the builder's operations on two networks, its reversal and inversion, its file and stream
 * output and its debug printers. The helpers build small networks from written arcs: add_rule
 * closes a finished rule, while add_group leaves a group open with its last member current, which
 * is the state the two-network operations start from. Results are compared as sets of path texts,
 * because one text may have different keys in the "lower" and "upper" tables. Several tests push
 * an extra label or choose arcs that make the two tables disagree, so that matching by raw key
 * would fail. Messages are checked through the captured compiler log or the text of the thrown
 * error.
 */
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fst/equal.h>
#include <fst/log.h>
#include <fst/vector-fst.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/builder.h"
#include "core-afst/network_paths_testutil.h"
#include "base/error_message_testutil.h"

namespace zel {
namespace afst {
namespace {

using zel::testing::message_of;

using Paths = std::set<std::string>;
using zel::testing::accepted_paths;
using zel::testing::accepted_relations;
using zel::testing::logged_by;
using zel::testing::ScratchFolder;

// What the function logs for the compiler.
std::string logged(const std::function<void()>& function) {
  return logged_by(wlog::kCompilerId, function);
}

// Pushes arcs, each written "in:out" or as one text for both sides.
void push_arcs(Builder& b, const std::vector<std::string>& arcs) {
  for (const auto& arc : arcs) {
    // The first colon splits the arc, so "b:x" becomes input "b" and output "x". An output may
    // hold further colons, an input cannot.
    const auto colon = arc.find(':');
    if (colon == std::string::npos) {
      b.pushArc(arc);
    } else {
      b.pushArc(arc.substr(0, colon), arc.substr(colon + 1));
    }
  }
}

// Opens, fills and closes one rule. Successive calls give sibling rules, which tests then join
// with applyUnion(0).
void add_rule(Builder& b, const std::vector<std::string>& arcs) {
  b.open_rule();
  push_arcs(b, arcs);
  b.close_rule();
}

// A rule whose group holds the given members, each a list of words (a
// member of several words is their union, built in a nested group). The
// group's operator stays plain, and its last member stays current.
void add_group(Builder& b, const std::vector<std::vector<std::vector<std::string>>>& members) {
  b.open_rule();
  for (size_t m = 0; m < members.size(); ++m) {
    if (m == 0) {
      b.open_group();
    } else {
      // The first member opens the group and each later one is started by a plain separator, so
      // the members become siblings under one parent. That parent's child count is what
      // two_member_group checks.
      b.separator("");
    }
    const auto& words = members[m];
    if (words.size() == 1) {
      push_arcs(b, words[0]);
      continue;
    }
    // For the words {"a"} and {"b"} the calls are open_group, a, separator("union"), b,
    // close_group(""), closing_concat_group. The nesting keeps the union inside this member;
    // otherwise its words would count as members of the outer group.
    b.open_group();
    for (size_t w = 0; w < words.size(); ++w) {
      if (w > 0) b.separator("union");
      push_arcs(b, words[w]);
    }
    b.close_group("");
    b.closing_concat_group();
  }
  // Neither close_group nor close_rule is called for the outer group, since the operations find
  // their operands through the current item's parent.
  b.set_final();
}

TEST(BuilderOperationsTest, TwoNetworkOperationsNeedAGroupOfTwo) {
  const std::vector<std::pair<std::string, std::function<void(Builder&)>>> operations = {
      {"intersect", [](Builder& b) { b.intersect(); }},
      {"replace", [](Builder& b) { b.replace("x"); }},
      {"compose", [](Builder& b) { b.compose(); }},
      {"difference", [](Builder& b) { b.difference(); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    // The builder's message has no line end of its own; the captured log supplies the final
    // newline.
    const std::string warning =
        "Warning : FstBuilderCommands : " + name + " : Only works on a group of 2 networks.\n";
    // Three members.
    Builder three;
    add_group(three, {{{"a"}}, {{"b"}}, {{"c"}}});
    stack_item* current = three.current_item();
    EXPECT_EQ(logged([&] { operation(three); }), warning);
    // A refused operation must neither move the current item nor add a result to the group.
    EXPECT_EQ(three.current_item(), current);
    EXPECT_EQ(current->parent->children.size(), 3u);
    // On a root there is no group at all.
    Builder root;
    // Here the parent is null rather than a group of the wrong size, and the same warning has to
    // come out.
    EXPECT_EQ(logged([&] { operation(root); }), warning);
    EXPECT_TRUE(root.roots()[0]->children.empty());
  }
}

TEST(BuilderOperationsTest, ComposeMatchesLabelsByText) {
  Builder b;
  // Member 1 maps a to b, member 2 b to c. "b" is an output of member 1
  // (key 2 of "upper") and an input of member 2 (key 3 of "lower").
  add_group(b, {{{"a:b"}}, {{"b:c"}}});
  // Guards the premise of the test: with equal keys, composing without any rekeying would pass
  // too. "lower" holds a=2, b=3 and "upper" holds b=2, c=3, so member 1's output 2 must become 3
  // before it meets member 2's input.
  ASSERT_NE(b.upper_table()->Find("b"), b.lower_table()->Find("b"));
  stack_item* current = b.current_item();
  b.compose();
  // Unlike intersect and replace, compose adds its result as a third member without making it
  // current, so the result is read from group[2].
  EXPECT_EQ(b.current_item(), current);
  const auto& group = current->parent->children;
  ASSERT_EQ(group.size(), 3u);
  EXPECT_EQ(accepted_relations(*group[2]->network), (Paths{"a -> c"}));
  EXPECT_EQ(group[2]->network->InputSymbols()->Name(), "lower");
  EXPECT_EQ(group[2]->network->OutputSymbols()->Name(), "upper");
}

TEST(BuilderOperationsTest, ComposeOfLongerPaths) {
  Builder b;
  // Both words of each member begin with the shared label x, so only the second label decides the
  // pairing: x y meets x:1 y:2, and x z meets x:3 z:4.
  add_group(b, {{{"a:x", "b:y"}, {"c:x", "d:z"}}, {{"x:1", "y:2"}, {"x:3", "z:4"}}});
  b.compose();
  const auto& group = b.current_item()->parent->children;
  ASSERT_EQ(group.size(), 3u);
  EXPECT_EQ(accepted_relations(*group[2]->network), (Paths{"a b -> 1 2", "c d -> 3 4"}));
}

TEST(BuilderOperationsTest, ReplaceInsertsMember2AtTheName) {
  Builder b;
  // A label in "lower" alone shifts that table's keys, so "X" has different
  // keys in the two tables.
  b.push_lower_lable("shift");
  add_group(b, {{{"a", "X", "c"}}, {{"b"}}});
  // "X" is 4 in "lower" and 3 in "upper". The library replaces by output label, and 4 in "upper"
  // is "c", so a lookup in the wrong table would put member 2 in place of "c".
  ASSERT_NE(b.upper_table()->Find("X"), b.lower_table()->Find("X"));
  b.replace("X");
  const auto& group = b.current_item()->parent->children;
  ASSERT_EQ(group.size(), 3u);
  EXPECT_EQ(b.current_item(), group[2].get());
  EXPECT_EQ(accepted_relations(*group[2]->network), (Paths{"a b c -> a b c"}));
  // A name no arc carries leaves member 1 as it is.
  Builder unknown;
  add_group(unknown, {{{"a", "X", "c"}}, {{"b"}}});
  // The name is missing from "upper", so replace copies member 1 into the new item, which still
  // becomes current.
  unknown.replace("nothing");
  EXPECT_EQ(accepted_relations(*unknown.current_item()->network), (Paths{"a X c -> a X c"}));
}

TEST(BuilderOperationsTest, DifferenceIsANewChildOfTheCurrentItem) {
  Builder b;
  add_group(b, {{{"a"}, {"b"}}, {{"b"}}});
  stack_item* member2 = b.current_item();
  b.difference();
  // difference pushes below the current item instead of beside it, so the group keeps two members
  // and the result hangs under member 2.
  ASSERT_EQ(member2->children.size(), 1u);
  EXPECT_EQ(b.current_item(), member2->children[0].get());
  EXPECT_EQ(accepted_relations(*b.current_item()->network), (Paths{"a -> a"}));
  EXPECT_EQ(b.current_item()->network->OutputSymbols()->Name(), "upper");
}

TEST(BuilderOperationsTest, DifferenceNeedsAcceptors) {
  Builder b;
  add_group(b, {{{"a"}}, {{"a:b"}}});
  // The subtrahend has to be an acceptor. Outputs are rekeyed to "lower" first, so a:b still
  // differs on its two sides, and the library's refusal arrives as an exception.
  EXPECT_THROW(b.difference(), AFSTException);
}

TEST(BuilderOperationsTest, IntersectionBecomesTheCurrentThirdMember) {
  Builder b;
  // Moves "upper" one key ahead: "a" is 2 in "lower" but 3 in "upper". Without rekeying, even
  // these plain words would not look like acceptors.
  b.push_upper_lable("shift");
  add_group(b, {{{"a"}, {"b"}, {"c"}}, {{"b"}, {"c"}, {"d"}}});
  b.intersect();
  const auto& group = b.current_item()->parent->children;
  ASSERT_EQ(group.size(), 3u);
  EXPECT_EQ(b.current_item(), group[2].get());
  EXPECT_EQ(accepted_relations(*b.build(true)), (Paths{"b -> b", "c -> c"}));
  // Transducers cannot be intersected.
  Builder t;
  // "a" and "b" are each the first label of their table, so a:b is 2:2 by raw key and would pass
  // as an acceptor. Rekeying gives "b" the key 3 in "lower" and exposes the transducer.
  add_group(t, {{{"a:b"}}, {{"a"}}});
  EXPECT_THROW(t.intersect(), AFSTException);
}

TEST(BuilderOperationsTest, Reverse) {
  Builder b;
  add_rule(b, {"a", "b:x", "c"});
  b.reverse();
  // Input and output are reversed together, so b:x stays one arc.
  EXPECT_EQ(accepted_relations(*b.build(true)), (Paths{"c b a -> c x a"}));
}

TEST(BuilderOperationsTest, InvertSwapsTheTablesForLaterNetworks) {
  Builder b;
  b.push_upper_lable("u");
  b.invert();
  // invert swaps the two table pointers and rewrites no arcs. Names and keys travel with the
  // tables, so the lower side now reports "upper" and finds "u" at 2, after eps and EPS.
  EXPECT_EQ(b.lower_table()->Name(), "upper");
  EXPECT_EQ(b.lower_table()->Find("u"), 2);
  add_rule(b, {"u"});
  EXPECT_EQ(b.build(true)->InputSymbols()->Name(), "upper");
  b.invert();
  EXPECT_EQ(b.lower_table()->Name(), "lower");
  EXPECT_EQ(b.upper_table()->Name(), "upper");
}

TEST(BuilderOperationsTest, SaveAndReadBack) {
  ScratchFolder folder;
  const std::string path = folder.str("net.fst");
  Builder b;
  add_rule(b, {"H", "a", "u", "s", "eps:+Nn"});
  add_rule(b, {"a", "b:x"});
  b.applyUnion(0);
  b.build(true);
  b.save(path);
  Builder other;
  // Shifts this builder's keys away from those in the file, so the paths below come back right
  // only if labels are matched by text.
  other.push_lable("something first");
  other.read(path);
  EXPECT_EQ(other.roots()[0]->children.size(), 1u);
  EXPECT_EQ(accepted_relations(*other.build(true)), (Paths{"H a u s -> H a u s +Nn", "a b -> a x"}));
  // Unbuilt networks are written as they are, with the tables.
  Builder raw;
  add_rule(raw, {"q"});
  raw.raw_save(path);
  std::unique_ptr<fst::StdVectorFst> read(fst::StdVectorFst::Read(path));
  ASSERT_NE(read, nullptr);
  // One arc between two states: raw_save goes straight to save, which does not call build.
  EXPECT_EQ(read->NumStates(), 2);
  EXPECT_EQ(read->InputSymbols()->Find("q"), 2);
}

TEST(BuilderOperationsTest, FileErrors) {
  ScratchFolder folder;
  const std::string missing_folder = folder.str("no/such/folder/net.fst");
  const std::string missing_file = folder.str("missing.fst");
  const std::string text_file = folder.str("text.fst");
  std::ofstream(text_file) << "not a network\n";
  Builder b;
  add_rule(b, {"a"});
  // A network file whose last arc leads to a state it does not have (the
  // arc's next state comes just before the last state's 12 bytes).
  const std::string damaged_file = folder.str("damaged.fst");
  ASSERT_TRUE(b.write(damaged_file));
  {
    std::ifstream in(damaged_file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 16u);
    // The next state fills the four bytes before the last twelve. Offset size - 14 is its third
    // byte, so on a little-endian machine 0x40 there adds 0x400000, or 4194304, far beyond the
    // states present.
    bytes[bytes.size() - 12 - 2] = 0x40;
    std::ofstream(damaged_file, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The system's reason is told: a missing folder, a full disk.
  EXPECT_EQ(message_of([&] { b.save(missing_folder); }),
            "Could not save the " + missing_folder + ": No such file or directory.");
  // Skipped where the system offers no writable /dev/full.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(message_of([&] { b.save("/dev/full"); }),
              "Could not save the /dev/full: No space left on device.");
  }
  EXPECT_EQ(message_of([&] { b.save(""); }), "Could not save the .");
  // The overload that takes a file name reports failure by its result, where save throws.
  EXPECT_FALSE(b.write(missing_folder));
  for (const auto& path : {missing_file, text_file, damaged_file, std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(b.read_fst(path));
    EXPECT_EQ(message_of([&] { b.read(path); }), "Could not read from stream. [" + path + "]");
  }
  // None of the refused reads may leave an item behind; the one child is the rule added above.
  EXPECT_EQ(b.roots()[0]->children.size(), 1u);
}

TEST(BuilderOperationsTest, StreamWriteIsTheOptimisedNetwork) {
  Builder b;
  add_rule(b, {"a", "b"});
  add_rule(b, {"a", "c"});
  b.applyUnion(0);
  std::stringstream stream;
  b.write(stream);
  std::unique_ptr<fst::StdVectorFst> read(fst::StdVectorFst::Read(stream, fst::FstReadOptions("stream")));
  ASSERT_NE(read, nullptr);
  Builder same;
  add_rule(same, {"a", "b"});
  add_rule(same, {"a", "c"});
  same.applyUnion(0);
  // Equal compares states and arcs by number, not just the accepted paths, so the stream must hold
  // exactly what build(true) yields for the same rules.
  EXPECT_TRUE(fst::Equal(*read, *same.build(true)));
  EXPECT_EQ(read->InputSymbols()->Name(), "lower");
  EXPECT_EQ(read->OutputSymbols()->Name(), "upper");
  EXPECT_EQ(accepted_relations(*read), (Paths{"a b -> a b", "a c -> a c"}));

  std::stringstream broken;
  // With the bad bit set beforehand every write fails. The plain stream overload turns that into
  // an exception, the one with options returns false.
  broken.setstate(std::ios::badbit);
  EXPECT_EQ(message_of([&] { b.write(broken); }), "Could not save to stream.");
  EXPECT_FALSE(b.write(broken, fst::FstWriteOptions("stream")));
}

TEST(BuilderOperationsTest, Printers) {
  Builder b;
  EXPECT_EQ(logged([&] { print_symbol_table("lower", b.lower_table().get()); }),
            "lower\n0:0=eps\n1:1=EPS\n");
  add_rule(b, {"a:x"});
  // Each line reads index:key=text. Printing also attaches the table to the current network, which
  // the next check relies on.
  EXPECT_EQ(logged([&] { b.print_upper("up"); }), "up\n0:0=eps\n1:1=EPS\n2:2=x\n");
  EXPECT_EQ(b.current_item()->network->OutputSymbols()->Name(), "upper");
  EXPECT_EQ(logged([&] { b.print_lower("low"); }), "low\n0:0=eps\n1:1=EPS\n2:2=a\n");
  EXPECT_EQ(logged([&] { b.print_stack("anything"); }), "");

  add_group(b, {{{"p"}}, {{"q"}}});
  const std::string tree = logged([&] { b.print_stack_item(0, b.roots()[0]); });
  const std::regex line_format(
      "( *)0x[0-9a-f]+_separator_type:([a-z:]*) group_size:([0-9]+)");
  std::vector<std::string> shapes;
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_format)) << line;
    // Indentation is two spaces a level, so half its length is the depth. A shape is depth,
    // separator type and group size; an empty type leaves two adjacent spaces, as in "0  2".
    shapes.push_back(std::to_string(m[1].length() / 2) + " " + m[2].str() + " " + m[3].str());
  }
  // Parents come before their children: the root with two rules, the childless a:x rule, then the
  // group's item followed by its members p and q.
  EXPECT_EQ(shapes, (std::vector<std::string>{"0  2", "1  0", "1  2", "2  0", "2  0"}));
}

}  // namespace
}  // namespace afst
}  // namespace zel
