// The small value actions that the two translation units of DomainParser
// share: appending to a record's sequence, collecting a sequence in a
// builder, and storing a start position or place.
// Internal to the grammar; include it only where DomainParser is built.

#ifndef KAVERO_COMPILER_PARSER_DOMAIN_PARSER_ACTIONS_H_
#define KAVERO_COMPILER_PARSER_DOMAIN_PARSER_ACTIONS_H_

#include <utility>

#include "compiler/parser/grammar_types.h"
#include "compiler/parser/sequence_builder.h"
#include "compiler/parser/source_range.h"
#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {
namespace grammar_util {

// Appends an element (a statement, a rule node, an entry) to a sequence,
// converting it to the sequence's element type. The element is the
// synthesized value of a sub-rule, which the parser drops after the action,
// so it is moved, not copied: a rule body of n nodes passes up through its
// group, capture and statement without being copied at each step.
// The sequence grows by moving its elements too: a rule node cannot be
// moved without a possible exception (a capture is boxed), so a plain
// push_back would copy every node each time the vector grows.
struct AppendImpl {
  using result_type = void;
  template <typename Sequence, typename Element>
  void operator()(Sequence& sequence, Element& element) const {
    if (sequence.size() == sequence.capacity()) {
      Sequence grown;
      grown.reserve(sequence.empty() ? 8 : 2 * sequence.size());
      for (auto& kept : sequence) grown.push_back(std::move(kept));
      sequence.swap(grown);
    }
    sequence.push_back(typename Sequence::value_type(std::move(element)));
  }
};

// Puts an element (a rule node, an operator, an entry) into a sequence
// builder, converted to the builder's element type and moved.
struct PushImpl {
  using result_type = void;
  template <typename Builder, typename Element>
  void operator()(Builder& builder, Element& element) const {
    builder.push_back(typename Builder::value_type(std::move(element)));
  }
};

// Hands the elements a builder collected over to the record's sequence.
struct FinishImpl {
  using result_type = void;
  template <typename Sequence, typename Builder>
  void operator()(Sequence& sequence, Builder& builder) const {
    builder.move_into(sequence);
  }
};

// Gives a sub-rule's synthesized value to a member of the rule's own value
// (target = source) by moving it, for the same reason.
struct TakeImpl {
  using result_type = void;
  template <typename Target, typename Source>
  void operator()(Target& target, Source& source) const {
    target = std::move(source);
  }
};

// Stores where a range starts as a record's position.
struct SetPositionImpl {
  using result_type = void;
  template <typename Record>
  void operator()(Record& record, const SourceRange& range) const {
    record.position = range.begin();
  }
};

// Stores the line and the column where a range starts, as a diagnostic
// names them (source_range.h), for the passes after the parse.
struct SetPlaceImpl {
  using result_type = void;
  void operator()(ast::node::Place& place, const SourceRange& range) const {
    const auto [line, column] = get_location(range);
    place.line = line;
    place.column = column;
  }
};

}  // namespace grammar_util
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_DOMAIN_PARSER_ACTIONS_H_
