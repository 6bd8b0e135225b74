// Where the bytes of a source's text after variable substitution stand in
// the source as written.
//
// The parser reads the text that resolve_variables made of a source, but a
// diagnostic must name a place in the source its writer sees: after a
// ${name} on a line, the columns of the substituted text are off by the
// difference in length between the reference and its value. The parse of a
// substituted text therefore carries this map (see grammar_context.h), and
// columns are counted in the source. Lines need no map: a stored value
// holds no line break (variables.h), so a reference and its value end on
// the line they start on.

#ifndef KAVERO_COMPILER_PARSER_SUBSTITUTED_TEXT_H_
#define KAVERO_COMPILER_PARSER_SUBSTITUTED_TEXT_H_

#include <string_view>
#include <vector>

#include "compiler/parser/syntax_tree.h"

namespace zel {
namespace compiler {

class SubstitutedText {
 public:
  // `source` as written and `text` after substitution, both held by the
  // caller for the lifetime of this map, and the substitutions that made
  // the one from the other, in text order.
  SubstitutedText(std::string_view source, std::string_view text,
                  std::vector<ast::node::Substitution> substitutions);

  // Whether `place` lies in the text (its end included).
  bool holds(const char* place) const;

  // The byte of the source that the byte of the text at `place` stands
  // for: a byte outside every value stands for the one it was copied from;
  // a byte inside a value stands for the first byte of its reference (the
  // "$"). `place` must lie in the text.
  const char* source_place(const char* place) const;

 private:
  std::string_view source_;
  std::string_view text_;
  std::vector<ast::node::Substitution> substitutions_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_SUBSTITUTED_TEXT_H_
