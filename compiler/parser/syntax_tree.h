// The syntax tree of a rule source: plain value records that the parser
// fills and the compiler's passes walk and rewrite.
//
// Every record is a value: copyable, movable, no virtual functions, no back
// pointers. A parent owns its children by value; the indirections are the
// boxed alternatives of a rule node (see RuleNode). Texts are UTF-8 as
// written in the source, after the parser's cleaning.
//
// The index of every alternative of the two unions, Statement and RuleNode,
// is part of the contract between the parser, the back end and the compile
// driver: every pass dispatches on it, so the order must not change. So
// must the order of the fields, which is the order in which the grammars'
// sequences fill them (see syntax_tree_adapted.h).
//
// Ids are left 0 by the parser and written by the back end's id
// assignment. Positions are copies of the source iterator where an element
// starts; lines are the 32-bit line of such a position.

#ifndef KAVERO_COMPILER_PARSER_SYNTAX_TREE_H_
#define KAVERO_COMPILER_PARSER_SYNTAX_TREE_H_

#include <boost/optional.hpp>
#include <boost/variant.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/attribute_string.h"
#include "compiler/parser/source_iterator.h"

namespace zel {
namespace compiler {
namespace ast {
namespace node {

// Where an element starts: the place, the 1-based line and the byte before.
using Position = SourceIterator;

// A place in the source as written, for the diagnostics of the passes
// after the parse: the 1-based line and column (source_range.h), both 0
// for an element that was not parsed from a source.
struct Place {
  std::int32_t line = 0;
  std::int32_t column = 0;
};

// An assignment Name@(key="value", ...): the annotation a matched span
// receives, or a rule-function call with its arguments. Values are held as
// written, quotes included.
struct AssignCaptureGroup {
  // The annotation or function name, namespaces joined with "::".
  const std::string& uri() const { return uri_; }
  // The (key, value) pairs in source order, duplicates kept.
  const AttributeList& attributes() const { return attributes_; }

  // uri() "(" the attribute string of attributes() ")".
  std::string identifier() const;

  std::string uri_;
  AttributeList attributes_;
  // Where the value of each attribute of attributes() stands in the source,
  // for what the passes after the parse say of it; empty for an assignment
  // not parsed from a source. Not part of what the assignment is.
  std::vector<Place> value_places;
};

bool operator==(const AssignCaptureGroup& a, const AssignCaptureGroup& b);
bool operator!=(const AssignCaptureGroup& a, const AssignCaptureGroup& b);

// The value of one attribute of an on statement. The index of an
// alternative (which()) is part of the stored form of concept definitions,
// so their order must not change:
//   0 a text ("scope")
//   1 one assignment (a "trigger")
//   2 a list of assignments (a bracketed "trigger" list)
//   3 an attribute list ("attributes")
using AttributeValue =
    boost::variant<std::string, AssignCaptureGroup, std::vector<AssignCaptureGroup>, AttributeList>;

// ---------------------------------------------------------------------------
// Rule bodies.

struct RuleCapture;
struct RuleToken;
struct RuleConcept;
struct RuleGroup;
struct RuleOperator;

// A record held on the heap, for the large alternatives of a rule node.
// Copying copies the record; moving hands the record over without
// allocating, and leaves the box empty. An empty box reads as a default
// record (it makes one on first access), as a record left by a move would
// read had it been held by value; assigning to it fills it again.
template <typename T>
class RecordBox {
 public:
  using type = T;

  RecordBox() : record_(new T) {}
  RecordBox(const T& record) : record_(new T(record)) {}  // NOLINT: implicit, as a variant needs
  RecordBox(T&& record) : record_(new T(std::move(record))) {}  // NOLINT
  RecordBox(const RecordBox& other) : record_(new T(other.get())) {}
  RecordBox(RecordBox&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
  ~RecordBox() { delete record_; }

  RecordBox& operator=(const RecordBox& other) {
    if (this != &other) get() = other.get();
    return *this;
  }
  RecordBox& operator=(RecordBox&& other) noexcept {
    swap(other);
    return *this;
  }
  RecordBox& operator=(const T& record) {
    get() = record;
    return *this;
  }
  RecordBox& operator=(T&& record) {
    get() = std::move(record);
    return *this;
  }

  void swap(RecordBox& other) noexcept { std::swap(record_, other.record_); }

  T& get() { return *get_pointer(); }
  const T& get() const { return *get_pointer(); }
  T* get_pointer() {
    if (record_ == nullptr) record_ = new T;
    return record_;
  }
  const T* get_pointer() const { return const_cast<RecordBox*>(this)->get_pointer(); }

 private:
  T* record_;
};

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace zel

// The variant unwraps boost::recursive_wrapper for boost::get and its
// visitors; the token and concept boxes take its place so that the passes
// see the records themselves, while a move (every node is moved several
// times on its way into the tree) costs no allocation.
namespace boost {
template <>
class recursive_wrapper<zel::compiler::ast::node::RuleToken>
    : public zel::compiler::ast::node::RecordBox<zel::compiler::ast::node::RuleToken> {
 public:
  using RecordBox::RecordBox;
  using RecordBox::operator=;
};
template <>
class recursive_wrapper<zel::compiler::ast::node::RuleConcept>
    : public zel::compiler::ast::node::RecordBox<zel::compiler::ast::node::RuleConcept> {
 public:
  using RecordBox::RecordBox;
  using RecordBox::operator=;
};
}  // namespace boost

namespace zel {
namespace compiler {
namespace ast {
namespace node {

// One element of a rule body, or an operator between two elements.
//   0 RuleCapture (boxed: a capture holds rule nodes)
//   1 RuleToken (boxed: a token is a few hundred bytes)
//   2 RuleConcept (boxed, as large)
//   3 RuleGroup
//   4 RuleOperator
// The two large records are boxed so that a node costs the size of a group,
// not that of a token: a long sequence of nodes, half of them operators,
// stays a buffer that grows with its input at a few dozen bytes a node.
using RuleNode = boost::variant<boost::recursive_wrapper<RuleCapture>,
                                boost::recursive_wrapper<RuleToken>,
                                boost::recursive_wrapper<RuleConcept>, RuleGroup, RuleOperator>;
using RuleNodes = std::vector<RuleNode>;

// The length item of a token: length(n) gives (n, none), length(n,m) gives
// (n, m) and length(n,) gives (n, 200).
using TokenLength = std::pair<std::int16_t, boost::optional<std::int16_t>>;

// One token item list, <...> or bare. A later item of the kind of literal,
// stem, part of speech or head replaces an earlier one; the two sets drop
// duplicates and keep their texts sorted.
struct RuleToken {
  boost::optional<std::string> literal;  // "..." item, without the quotes
  boost::optional<std::string> stem;     // '...' item, without the quotes
  boost::optional<std::string> pos;      // a bare part-of-speech name
  std::set<std::string> properties;      // +name items, without the plus
  boost::optional<TokenLength> length;
  // The repetition suffix: "*", "+", "?", or the text between the braces of
  // {n} and {n,m}; empty when there is none.
  std::string closure;
  std::set<std::string> components;   // c'...' items
  boost::optional<std::string> head;  // h'...' item
  std::uint32_t id = 0;
  Position position;
  // Of the token's first byte. The back end reports a token at it when it
  // collects a source, which may be after the text of that source is gone
  // (the position's bytes are not read then).
  Place place;
};

// An operator between two rule elements. The parser never produces
// `adjacent`: two elements written side by side follow each other with no
// operator between them; the back end uses the value.
struct RuleOperator {
  enum Type : std::uint32_t {
    adjacent = 0,
    dot_dot = 1,         // ".."
    pipe = 2,            // "|"
    percent = 3,         // "%"
    double_percent = 4,  // "%%"
    triple_percent = 5,  // "%%%"
    dot_question = 6,    // ".?"
    ellipsis = 7,        // "..."
  };

  Type type = adjacent;
};

// A reference to an annotation by name, with an optional bracket part
// Name[^ ... ^] whose carets anchor the pattern at the start and the end of
// the annotated span.
struct RuleConcept {
  std::string name;                           // namespaces joined with "::"
  AttributeList attributes;                   // from @(...), empty when absent
  boost::optional<std::string> begin_marker;  // "^" when the brackets open with one
  RuleNodes nodes;                            // inside [...]; empty without brackets
  boost::optional<std::string> end_marker;    // "^" when the brackets close with one
  std::uint32_t id = 0;
  Place place;  // of the name
};

// A bracketed group ( ... ) with an optional closure, or a negation
// !( ... ), which never has one.
struct RuleGroup {
  RuleNodes nodes;
  std::string closure;
  bool negated = false;
  Place place;  // of the opening bracket
};

// A braced group { ... } with an optional assignment; the assignment's uri
// is empty when the capture has no "=" part. The elements come with the
// operators between them, an operator right after the element on its left.
struct RuleCapture {
  RuleNodes nodes;
  AssignCaptureGroup assignment;
  std::uint32_t id = 0;
  Place place;  // of the assignment's name; none when it has no assignment
  Place brace;  // of the opening brace
};

// ---------------------------------------------------------------------------
// Statements.

struct Lexicon;
struct Rule;
struct Namespace;
struct Instance;
struct PriorityGroup;
struct Variable;
struct AnnotationDefinition;
struct StatementDecorator;

// One statement of a source.
//   0 Lexicon   1 Rule   2 Namespace   3 Instance   4 PriorityGroup
//   5 Variable  6 AnnotationDefinition   7 StatementDecorator
using Statement = boost::variant<Lexicon, Rule, Namespace, Instance, PriorityGroup, Variable,
                                 AnnotationDefinition, StatementDecorator>;
using Statements = std::vector<Statement>;

// rule:{ ... };
struct Rule {
  RuleCapture capture;
  std::int32_t line = 0;  // of the keyword
  // The rule as written runs from `position` (its keyword) to `end` (right
  // after the ';' that ends it) in the text that was parsed, which lives
  // only as long as the parse's text; both are null for a rule that was not
  // parsed from a source.
  Position position;
  Position end;
};

// One entry of a lexicon: its text and the optional text after ':'.
struct LexiconEntry {
  std::string text;
  std::string secondary;
  // The text as the source writes it, before its escapes are read and its
  // patterns rewritten: what messages about the entry quote.
  std::string written;
  Position position;
  // Absent after parsing; the back end stores here the casing or
  // normalisation of `text` that the lexicon's "input" asks for, and later
  // copies it over `text`.
  boost::optional<std::string> normalized;
  Place place;  // of the entry's first byte
};

// lexicon:(attributes){ entries } = Assignment;
struct Lexicon {
  AttributeList attributes;  // "input" names the text stream entries match
  std::vector<LexiconEntry> entries;
  AssignCaptureGroup assignment;
  std::int32_t line = 0;  // of the keyword
  Place attributes_place;  // of the attribute list's first byte, when it has one
  Place brace;  // of the opening brace
};

// namespace name { ... }
struct Namespace {
  std::string name;
  Statements statements;
};

// One definition of an Instance statement.
struct AttributeDefinition {
  std::string name;
  AttributeList attributes;
};

// A statement kind that the tree carries and no grammar produces.
struct Instance {
  std::string name;
  std::vector<AttributeDefinition> definitions;
};

// chain [ ... ]: rules and decorators only.
struct PriorityGroup {
  Statements statements;
};

// define:name = value;
struct Variable {
  std::string name;
  std::string value;  // up to the ';', without it
  // Where the name and the value start, in bytes from the start of the
  // parsed text, for the diagnostics about them.
  std::uint64_t name_offset = 0;
  std::uint64_t value_offset = 0;
};

// on Name, Other :{ key = value, ... };
struct AnnotationDefinition {
  // The names as written between "on" and ':', commas and blanks kept.
  std::string names;
  std::vector<std::pair<std::string, AttributeValue>> attributes;
  std::int32_t line = 0;  // of the keyword
  // Where each name of defined_names() stands, in its order; empty for a
  // statement that was not parsed from a source.
  std::vector<Place> name_places;
};

// One name of an on statement, and where it stands.
struct DefinedName {
  std::string name;
  Place place;
};

// The names of an on statement as merging takes them: the parts of its
// names text between commas, blanks trimmed at both ends; a part with
// nothing between its commas is none. Each stands at its first byte (a
// blank part at its start), or, for a statement not parsed from a source,
// at the line of the keyword and column 0.
std::vector<DefinedName> defined_names(const AnnotationDefinition& statement);

// Where each name of a names text begins, in bytes from its start, in the
// order of defined_names(). The parser places the names by it.
std::vector<std::size_t> defined_name_offsets(const std::string& names);

// @keyword: text
struct StatementDecorator {
  // "stem", "test", "dependency", "expected", "not_expected" or "language".
  std::string keyword;
  std::string value;
  Position position;
};

// The tree of one source.
struct Root {
  Statements statements;
};

// ---------------------------------------------------------------------------
// Records of the variable substitution, declared with the tree.

// One reference that a substitution replaced: the bytes [source_begin,
// source_end) of the text as written became the value at [text_begin,
// text_end) of the text after substitution.
struct Substitution {
  std::uint64_t source_begin = 0;
  std::uint64_t source_end = 0;
  std::uint64_t text_begin = 0;
  std::uint64_t text_end = 0;
};

// What substituting the ${name} references of a text gave.
struct ResolveLocationResult {
  std::int32_t count = 0;  // references met
  std::string text;        // the text after substitution
  std::vector<std::pair<std::uint64_t, boost::variant<int, std::string>>> locations;
  bool ok = false;  // true once the substitution ran to its end
  std::vector<Substitution> substitutions;  // in text order
  // The substitutions (indices into `substitutions`) of references that
  // did not resolve, when the substitution goes on past them: their value
  // is empty.
  std::vector<std::size_t> unresolved;
};

// One variable of a define statement, as collected over all sources.
struct VariableDefinition {
  std::uint64_t value_begin = 0;
  std::uint64_t value_end = 0;  // the value's length in bytes
  std::string name;
  std::string value;  // fully expanded
  std::string file;   // the source that defined it
};

using VariableMap = std::map<std::string, VariableDefinition>;

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_SYNTAX_TREE_H_
