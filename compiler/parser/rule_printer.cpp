/*
 * Turns rule syntax trees into text in two forms, a compact one that also yields identity texts
 * and a spaced one for reading. Each form is a visitor holding a reference to the caller's stream:
 * it writes an element's opening text, lets visit_all run over the child nodes, then writes the
 * closing text. The make_id overloads for tokens and rules run the compact visitor into a separate
 * string and replace its quotes, so a change to the compact output changes those ids as well. Both
 * visitors take operator texts from one table, which throws for an unlisted value, possibly after
 * part of the text is already on the stream.
 */
#include "compiler/parser/rule_printer.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "base/exception.h"

namespace zel {
namespace compiler {

using ast::node::Rule;
using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleOperator;
using ast::node::RuleToken;

namespace {

// The operator's text; type 0 has none of its own.
const char* operator_text(const RuleOperator& op) {
  // There is no default branch: a value that matches no case falls out of the switch to the throw
  // below. For adjacent the null pointer leaves the choice to the caller, which must test for it
  // before streaming the text.
  switch (op.type) {
    case RuleOperator::dot_dot:
      return "..";
    case RuleOperator::pipe:
      return "|";
    case RuleOperator::percent:
      return "%";
    case RuleOperator::double_percent:
      return "%%";
    case RuleOperator::triple_percent:
      return "%%%";
    case RuleOperator::dot_question:
      return ".?";
    case RuleOperator::ellipsis:
      return "...";
    case RuleOperator::adjacent:
      return nullptr;
  }
  std::ostringstream message;
  message << "Rozoveved Parser: invalid operator.[" << static_cast<std::uint32_t>(op.type) << "]";
  throw Exception(message);
}

// Writes the items with "," between them.
class ItemWriter {
 public:
  explicit ItemWriter(std::ostream& out) : out_(out) {}
  // Call this once per item and write the item straight after. The comma comes before the second
  // and later items, so absent items leave no stray comma behind.
  std::ostream& next() {
    if (any_) out_ << ",";
    any_ = true;
    return out_;
  }
  bool any() const { return any_; }

 private:
  std::ostream& out_;
  bool any_ = false;
};

// The components count as one item of the token, so they are joined by ";" and not by the "," that
// separates items: a and b give c'a';c'b'.
void write_components(std::ostream& out, const RuleToken& token) {
  const char* separator = "";
  for (const std::string& component : token.components) {
    out << separator << "c'" << component << "'";
    separator = ";";
  }
}

// Works on its own copy and swaps one character for one, so the length stays the same: 'be'
// becomes sbes and "Go" becomes lGol.
std::string identity(std::string text) {
  std::replace(text.begin(), text.end(), '\'', 's');
  std::replace(text.begin(), text.end(), '"', 'l');
  return text;
}

template <typename Node>
std::string compact(const Node& node) {
  std::ostringstream out;
  StreamRule printer(out);
  printer(node);
  return out.str();
}

}  // namespace

// The attribute string written here joins its pairs with ";", as in @(k=1;m=2), while
// print_attributes joins them with ",".
std::ostream& operator<<(std::ostream& out, const attribute_printer& printer) {
  if (!printer.attributes.empty()) out << "@(" << printer.attributes << ")";
  return out;
}

// ---------------------------------------------------------------------------
// Compact form.

void StreamRule::operator()(const Rule& rule) {
  out_ << "rule:";
  (*this)(rule.capture);
}

void StreamRule::operator()(const RuleCapture& capture) {
  out_ << capture.assignment.uri() << attribute_printer(capture.assignment.attributes()) << "{";
  visit_all(capture.nodes);
  out_ << "}";
}

// The order of the items is part of a token's id, since make_id is built from this text;
// reordering them would change the ids.
void StreamRule::operator()(const RuleToken& token) {
  ItemWriter items(out_);
  // A minimum of 2 with a maximum of 5 gives len(2,5), and a minimum of 3 alone gives len(3). The
  // inner comma is written directly because both numbers belong to one item.
  if (token.length) {
    items.next() << "len(" << token.length->first;
    if (token.length->second) out_ << "," << *token.length->second;
    out_ << ")";
  }
  if (token.literal) items.next() << '"' << *token.literal << '"';
  if (token.stem) items.next() << "'" << *token.stem << "'";
  if (token.pos) items.next() << *token.pos;
  if (!token.properties.empty()) {
    // next() is called once for the whole set, so the properties form a single item and use ";"
    // among themselves.
    std::ostream& out = items.next();
    // A lone property of a token without a part of speech keeps its plus,
    // or it would read as that part of speech.
    if (!token.pos && token.properties.size() == 1) out << "+";
    const char* separator = "";
    for (const std::string& property : token.properties) {
      out << separator << property;
      separator = ";";
    }
  }
  if (!token.components.empty()) write_components(items.next(), token);
  if (token.head) items.next() << "h'" << *token.head << "'";
}

void StreamRule::operator()(const RuleConcept& rule_concept) {
  out_ << rule_concept.name << attribute_printer(rule_concept.attributes);
  // Without nodes the brackets are left out, so a bare concept reads Person and not Person[].
  if (!rule_concept.nodes.empty()) {
    out_ << "[";
    visit_all(rule_concept.nodes);
    out_ << "]";
  }
}

void StreamRule::operator()(const RuleGroup& group) {
  if (group.negated) out_ << "!";
  out_ << "(";
  visit_all(group.nodes);
  out_ << ")";
  // The whole closure must equal one of the three signs to be written bare; other texts go in
  // brackets, so 2,3 gives [2,3] and a two-character closure such as +? gives [+?].
  if (group.closure == "+" || group.closure == "*" || group.closure == "?") {
    out_ << group.closure;
  } else if (!group.closure.empty()) {
    out_ << "[" << group.closure << "]";
  }
}

void StreamRule::operator()(const RuleOperator& op) {
  const char* text = operator_text(op);
  out_ << (text == nullptr ? ">>" : text);
}

// ---------------------------------------------------------------------------
// Spaced form.

void PrintRule::operator()(const Rule& rule) { (*this)(rule.capture); }

void PrintRule::operator()(const RuleCapture& capture) {
  out_ << "{ ";
  visit_all(capture.nodes);
  out_ << "}= " << capture.assignment.uri();
  print_attributes(out_, capture.assignment.attributes());
  out_ << " ";
}

void PrintRule::operator()(const RuleToken& token) {
  print_kav_token(out_, token);
  out_ << " ";
}

// The blank after the name and attributes is written with or without nodes, so a concept without
// nodes ends in two blanks.
void PrintRule::operator()(const RuleConcept& rule_concept) {
  out_ << rule_concept.name;
  print_attributes(out_, rule_concept.attributes);
  const bool bracketed = !rule_concept.nodes.empty();
  if (bracketed) out_ << "[";
  out_ << " ";
  visit_all(rule_concept.nodes);
  if (bracketed) out_ << "]";
  out_ << " ";
}

void PrintRule::operator()(const RuleGroup& group) {
  if (group.negated) out_ << "!";
  out_ << "( ";
  visit_all(group.nodes);
  out_ << ")";
  // Without this test an empty closure would reach the else branch and print {}.
  if (!group.closure.empty()) {
    // Only the first character decides here, unlike in the compact form: a closure such as +? is
    // written bare, while 2,3 gives {2,3}.
    const char first = group.closure[0];
    if (first == '*' || first == '+' || first == '?') {
      out_ << group.closure;
    } else {
      out_ << "{" << group.closure << "}";
    }
  }
  out_ << " ";
}

void PrintRule::operator()(const RuleOperator& op) {
  const char* text = operator_text(op);
  // The element before has already written its own trailing blank, so adjacent elements end up two
  // blanks apart: 'a'  'b'.
  if (text == nullptr) {
    out_ << " ";
  } else {
    out_ << text << " ";
  }
}

// ---------------------------------------------------------------------------

std::string make_id(const RuleConcept& rule_concept) { return rule_concept.name; }

std::string make_id(const RuleCapture& capture) { return capture.assignment.uri(); }

std::string make_id(const RuleToken& token) { return identity(compact(token)); }

std::string make_id(const Rule& rule) { return identity(compact(rule)); }

std::ostream& operator<<(std::ostream& out, const Rule& rule) {
  StreamRule printer(out);
  printer(rule);
  return out;
}

std::ostream& operator<<(std::ostream& out, const RuleToken& token) {
  StreamRule printer(out);
  printer(token);
  return out;
}

std::ostream& operator<<(std::ostream& out, const RuleConcept& rule_concept) {
  return out << rule_concept.name << attribute_printer(rule_concept.attributes);
}

std::ostream& operator<<(std::ostream& out, const RuleCapture& capture) {
  return out << capture.assignment.uri();
}

std::ostream& ast_print(std::ostream& out, const Rule& rule) {
  PrintRule printer(out);
  printer(rule);
  return out;
}

// The length of a token is not written in this form, so a token that has nothing but a length
// prints as <>. No blank follows the token; PrintRule adds it.
std::ostream& print_kav_token(std::ostream& out, const RuleToken& token) {
  ItemWriter items(out);
  if (token.literal) items.next() << '"' << *token.literal << '"';
  if (token.stem) items.next() << "'" << *token.stem << "'";
  if (token.pos) items.next() << *token.pos;
  // Here each property is an item with its own plus, so a and b give +a,+b where the compact form
  // gives a;b.
  for (const std::string& property : token.properties) items.next() << "+" << property;
  if (!token.components.empty()) write_components(items.next(), token);
  if (token.head) items.next() << "h'" << *token.head << "'";
  if (!items.any()) out << "<>";
  return out;
}

std::ostream& print_attributes(std::ostream& out, const AttributeList& attributes) {
  if (attributes.empty()) return out;
  out << "@(";
  const char* separator = "";
  for (const auto& [key, value] : attributes) {
    out << separator << key << "=" << value;
    separator = ",";
  }
  return out << ")";
}

void tab(std::ostream& out, int n) {
  // A zero or negative n writes nothing.
  for (int i = 0; i < n; ++i) out << ' ';
}

}  // namespace compiler
}  // namespace zel
