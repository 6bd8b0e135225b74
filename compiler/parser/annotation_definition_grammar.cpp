#include "compiler/parser/annotation_definition_grammar.h"

#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {

namespace {

// Keeps the names text as written and where each of its names stands, so
// that what the passes after the parse say of a name stands at the name.
struct SetNamesImpl {
  using result_type = void;
  void operator()(ast::node::AnnotationDefinition& statement, const SourceRange& range) const {
    statement.names.assign(range.begin().base(), range.end().base());
    statement.name_places.clear();
    SourceIterator at = range.begin();
    std::size_t walked = 0;
    for (const std::size_t offset : ast::node::defined_name_offsets(statement.names)) {
      for (; walked < offset; ++walked) ++at;
      const auto [line, column] = get_location(SourceRange(at, range.end()));
      ast::node::Place place;
      place.line = line;
      place.column = column;
      statement.name_places.push_back(place);
    }
  }
};

const phoenix::function<SetNamesImpl> set_names;

}  // namespace

AnnotationDefinitionGrammar::AnnotationDefinitionGrammar()
    : AnnotationDefinitionGrammar::base_type(on_statement, "AnnotationDefinitionGrammar") {
  using ast::node::AnnotationDefinition;
  using grammar_util::range_line;
  using qi::labels::_1;
  using qi::labels::_val;

  annotation_names_ = +qi::char_("a-zA-Z0-9_, ");
  on_statement = qi::raw[qi::lit("on")][phoenix::bind(&AnnotationDefinition::line, _val) =
                                            range_line(_1)] >
                 qi::raw[annotation_names_][set_names(_val, _1)] >
                 ':' > '{' >
                 pairs_[phoenix::bind(&AnnotationDefinition::attributes, _val) = _1] > '}' >
                 ';';
  grammar_util::catalogued(on_statement, "gr_on_annotation",
                      "Invalid on annotation section: syntax: on Annotation :{ ... }");
}

AnnotationDefinitionGrammar::~AnnotationDefinitionGrammar() = default;

}  // namespace compiler
}  // namespace zel
