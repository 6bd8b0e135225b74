/*
 * These tests pin what the passes rely on in the tree records: the index of each union
 * alternative, the size of a rule node, and what copying, moving and default construction leave
 * behind. The later ones share nested_tree(), a fixed tree with tokens inside a group, a concept
 * and an inner capture. Recorder turns a walk over it into a list of strings, so the expected
 * lists and the indexes into them depend on that tree's exact shape.
 */
#include "compiler/parser/syntax_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {
namespace ast {
namespace node {
namespace {

TEST(AssignCaptureGroup, IdentifierWritesTheNameAndTheAttributesAsWritten) {
  AssignCaptureGroup group;
  // Without a name or attributes the brackets are still written.
  EXPECT_EQ(group.identifier(), "()");
  group.uri_ = "geo::City";
  EXPECT_EQ(group.identifier(), "geo::City()");
  group.attributes_ = {{"name", "\"Paris\""}, {"name", "\"Paris\""}, {"x", "1"}};
  EXPECT_EQ(group.uri(), "geo::City");
  EXPECT_EQ(group.attributes().size(), 3u);
  EXPECT_EQ(group.identifier(), "geo::City(name=\"Paris\";name=\"Paris\";x=1)");
}

TEST(AttributeValue, AlternativesKeepTheirStoredIndex) {
  AssignCaptureGroup group;
  group.uri_ = "kav::f";
  const AttributeValue values[] = {std::string("scope"), group,
                                   std::vector<AssignCaptureGroup>{group, group},
                                   AttributeList{{"k", "v"}}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i].which(), i);
}

// The passes dispatch on these indexes; they are fixed.
TEST(SyntaxTree, UnionAlternativesKeepTheirIndex) {
  const Statement statements[] = {Lexicon(),
                                  Rule(),
                                  Namespace(),
                                  Instance(),
                                  PriorityGroup(),
                                  Variable(),
                                  AnnotationDefinition(),
                                  StatementDecorator()};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(statements[i].which(), i) << i;
  const RuleNode nodes[] = {RuleCapture(), RuleToken(), RuleConcept(), RuleGroup(), RuleOperator()};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(nodes[i].which(), i) << i;
}

// A rule node, operators included, costs the size of a group, not that of
// a token or a concept: a group of many alternatives is one buffer of
// nodes, and its size must follow the input at a few dozen bytes per node.
TEST(SyntaxTree, ARuleNodeIsNoLargerThanAGroup) {
  // The extra pointer's worth of room is for the variant's own index and its padding. With a
  // 24-byte vector and a 32-byte string, a group is 24 + 32 + 1 + 3 of padding + 8 = 68, rounded
  // up to 72, and the node comes to 80. The bound below is then met exactly, so a further field in
  // RuleGroup can break it.
  EXPECT_LE(sizeof(RuleNode), sizeof(RuleGroup) + sizeof(void*));
  EXPECT_LE(sizeof(RuleNode), 80u);
}

// Moving a boxed record hands it over; what is left reads as an empty
// record and takes a new value by assignment or copy.
TEST(SyntaxTree, AMovedNodeHandsItsRecordOverAndStaysUsable) {
  RuleToken token;
  token.stem = std::string("be");
  RuleNode node = token;
  const RuleToken* record = &boost::get<RuleToken>(node);
  RuleNode moved = std::move(node);
  // The same address shows that the box passed its pointer on instead of building a second token.
  EXPECT_EQ(&boost::get<RuleToken>(moved), record);
  EXPECT_EQ(*boost::get<RuleToken>(moved).stem, "be");

  // The move empties the box but does not change the alternative, so the node still dispatches as
  // a token. The read that follows makes the box allocate a default token.
  ASSERT_EQ(node.which(), 1);
  EXPECT_FALSE(boost::get<RuleToken>(node).stem);  // NOLINT: read after the move on purpose
  RuleToken other;
  other.stem = std::string("go");
  node = other;
  EXPECT_EQ(*boost::get<RuleToken>(node).stem, "go");
  // Nothing reads node between this move and the copy below, so the copy meets a box whose pointer
  // is still null and has to make the record itself.
  RuleNode left = std::move(node);
  node = moved;  // a copy into the emptied box
  EXPECT_EQ(*boost::get<RuleToken>(node).stem, "be");
  EXPECT_EQ(*boost::get<RuleToken>(moved).stem, "be");
  EXPECT_NE(&boost::get<RuleToken>(node), &boost::get<RuleToken>(moved));

  // The concept box is a separate specialization of recursive_wrapper, so it gets its own move and
  // refill.
  RuleConcept person;
  person.name = "Person";
  RuleNode concept_node = person;
  RuleNode concept_moved = std::move(concept_node);
  EXPECT_EQ(boost::get<RuleConcept>(concept_moved).name, "Person");
  concept_node = concept_moved;
  EXPECT_EQ(boost::get<RuleConcept>(concept_node).name, "Person");
  // Checked last, to show that refilling node did not touch the record it had given away.
  EXPECT_EQ(*boost::get<RuleToken>(left).stem, "go");
}

TEST(SyntaxTree, NewRecordsAreEmpty) {
  EXPECT_TRUE(Root().statements.empty());

  // What rule:{ <'be'> }; gives: a token with only its stem set.
  RuleToken token;
  token.stem = std::string("be");
  Rule rule;
  rule.capture.nodes.push_back(token);
  ASSERT_EQ(rule.capture.nodes.size(), 1u);
  const RuleToken& stored = boost::get<RuleToken>(rule.capture.nodes[0]);
  EXPECT_EQ(*stored.stem, "be");
  EXPECT_FALSE(stored.literal);
  EXPECT_FALSE(stored.pos);
  EXPECT_FALSE(stored.head);
  EXPECT_FALSE(stored.length);
  EXPECT_TRUE(stored.properties.empty());
  EXPECT_TRUE(stored.components.empty());
  EXPECT_EQ(stored.closure, "");
  EXPECT_EQ(stored.id, 0u);
  EXPECT_EQ(stored.position.line(), 1u);
  EXPECT_EQ(stored.position.previous(), 0);
  EXPECT_EQ(rule.capture.assignment.uri(), "");
  EXPECT_EQ(rule.capture.id, 0u);

  RuleConcept person;
  EXPECT_FALSE(person.begin_marker);
  EXPECT_FALSE(person.end_marker);
  EXPECT_TRUE(person.nodes.empty());
  EXPECT_FALSE(RuleGroup().negated);
  EXPECT_EQ(RuleOperator().type, RuleOperator::adjacent);
  EXPECT_FALSE(LexiconEntry().normalized);
  ResolveLocationResult resolved;
  EXPECT_EQ(resolved.count, 0);
  EXPECT_FALSE(resolved.ok);
}

TEST(SyntaxTree, TokenSetsKeepEachTextOnceInOrder) {
  RuleToken token;
  for (const char* component : {"b", "a", "b"}) token.components.insert(component);
  EXPECT_EQ(std::vector<std::string>(token.components.begin(), token.components.end()),
            (std::vector<std::string>{"a", "b"}));
}

// rule:{ ( <'a'> | Person[^ <'b'> ^] ) {<'c'>} = X }; with the captures
// nested and a namespace around it.
Root nested_tree() {
  RuleToken a, b, c;
  a.stem = std::string("a");
  b.stem = std::string("b");
  c.stem = std::string("c");
  RuleConcept person;
  person.name = "Person";
  person.begin_marker = std::string("^");
  person.nodes.push_back(b);
  person.end_marker = std::string("^");
  RuleOperator pipe;
  pipe.type = RuleOperator::pipe;
  RuleGroup group;
  // The list copies its elements, so the tree is built from the inside out: a change to person
  // after this line would not reach the group.
  group.nodes = {a, pipe, person};
  RuleCapture inner;
  inner.nodes.push_back(c);
  inner.assignment.uri_ = "Inner";
  RuleCapture outer;
  // No operator stands between the two elements, which is how the tree writes adjacency.
  outer.nodes = {group, inner};
  outer.assignment.uri_ = "X";
  Rule rule;
  rule.capture = outer;
  Namespace name_space;
  name_space.name = "ns";
  name_space.statements.push_back(rule);
  Root root;
  root.statements.push_back(name_space);
  return root;
}

// Follows the fixed path of nested_tree(): first statement, its first rule, then node 1, as node 0
// is the group. The reference points into root and lasts only while the vectors on that path are
// left alone.
RuleCapture& inner_capture(Root& root) {
  auto& rule = boost::get<Rule>(boost::get<Namespace>(root.statements[0]).statements[0]);
  return boost::get<RuleCapture>(rule.capture.nodes[1]);
}

TEST(SyntaxTree, CopiesOfNestedCapturesAreIndependent) {
  Root original = nested_tree();
  Root copy = original;
  RuleCapture& copied = inner_capture(copy);
  copied.assignment.uri_ = "Changed";
  // The token sits behind a box; a copy that shared the box's pointer would show "z" in the
  // original as well.
  boost::get<RuleToken>(copied.nodes[0]).stem = std::string("z");
  copied.nodes.push_back(RuleOperator());

  const RuleCapture& kept = inner_capture(original);
  EXPECT_NE(&kept, &copied);
  EXPECT_EQ(kept.assignment.uri(), "Inner");
  ASSERT_EQ(kept.nodes.size(), 1u);
  EXPECT_EQ(*boost::get<RuleToken>(kept.nodes[0]).stem, "c");
}

// Records every record it is handed, by kind and name.
class Recorder : public Visitor<Recorder, true> {
 public:
  using Visitor<Recorder, true>::operator();

  // The entry is pushed before the base overload walks the children, which puts parents first in
  // the list. Without the qualified base call the walk would stop at this record; the overloads
  // below for rules, captures, groups and concepts follow the same pattern.
  void operator()(const Namespace& name_space) {
    seen.push_back("namespace " + name_space.name);
    Visitor::operator()(name_space);
  }
  void operator()(const Rule& rule) {
    seen.push_back("rule");
    Visitor::operator()(rule);
  }
  void operator()(const RuleCapture& capture) {
    seen.push_back("capture " + capture.assignment.uri());
    Visitor::operator()(capture);
  }
  void operator()(const RuleGroup& group) {
    seen.push_back("group");
    Visitor::operator()(group);
  }
  void operator()(const RuleConcept& concept_reference) {
    seen.push_back("concept " + concept_reference.name);
    Visitor::operator()(concept_reference);
  }
  // A leaf, so there is no base call. It dereferences stem, so every token in a recorded tree must
  // have one.
  void operator()(const RuleToken& token) { seen.push_back("token " + *token.stem); }
  // The enum prints as its number, so a pipe gives "operator 2".
  void operator()(const RuleOperator& op) { seen.push_back("operator " + std::to_string(op.type)); }
  void operator()(const Lexicon&) { seen.push_back("lexicon"); }

  std::vector<std::string> seen;
};

TEST(Visitor, SeesParentsFirstAndDescendsDepthFirst) {
  Root root = nested_tree();
  root.statements.push_back(Lexicon());
  Recorder recorder;
  recorder(root);
  // The outer capture X has no entry: the walk goes from the rule straight to the elements of its
  // capture. The inner capture is itself a rule node and is therefore handed over.
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"namespace ns", "rule", "group", "token a",
                                                     "operator 2", "concept Person", "token b",
                                                     "capture Inner", "token c", "lexicon"}));
}

// A pass that changes the tree: renames every token stem.
class Renamer : public Visitor<Renamer> {
 public:
  using Visitor<Renamer>::operator();
  // Only tokens are overridden; the inherited overloads do the descending. The token must have a
  // stem.
  void operator()(RuleToken& token) { token.stem = "x" + *token.stem; }
};

TEST(Visitor, APassMayRewriteTheTree) {
  Root root = nested_tree();
  Renamer renamer;
  renamer(root);
  Recorder recorder;
  recorder(root);
  // Entries 3, 6 and 8 are the tokens in walk order, one each from the group, the concept and the
  // inner capture, so the rewrite is seen to reach all three kinds of parent.
  EXPECT_EQ(recorder.seen[3], "token xa");
  EXPECT_EQ(recorder.seen[6], "token xb");
  EXPECT_EQ(recorder.seen[8], "token xc");
}

}  // namespace
}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace zel
