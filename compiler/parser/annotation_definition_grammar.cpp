#include "compiler/parser/annotation_definition_grammar.h"

#include "compiler/parser/diagnostics.h"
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
    report_empty_names(range);
  }

  // A name left out, between two commas or before or after them, is one
  // error where it belongs: at the "," or the ":" that follows the blanks
  // there. The statement defines the names it has.
  static void report_empty_names(const SourceRange& range) {
    bool empty = true;  // no name since the start or the last ","
    for (SourceIterator at = range.begin(); at != range.end(); ++at) {
      const char c = *at;
      if (c != ',') {
        if (!is_source_blank(c)) empty = false;
        continue;
      }
      if (empty) report_empty_name(SourceRange(at, range.end()));
      empty = true;
    }
    if (empty) report_empty_name(SourceRange(range.end(), range.end()));
  }

  static void report_empty_name(const SourceRange& where) {
    const auto [line, column] = get_location(where);
    compiler_error("The on statement names no concept here: write a name, or remove the ','",
                   line, column, std::string(), 0);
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

  // No name at all is read too, so that it is reported where the name
  // belongs (report_empty_names), as a name left out between commas is.
  // Blanks of any kind, tabs and line ends too, stand around the names.
  annotation_names_ = *qi::char_("a-zA-Z0-9_, \t\r\n");
  statement_end_ = qi::lit(';');
  on_statement = qi::raw[grammar_util::keyword("on")][phoenix::bind(&AnnotationDefinition::line, _val) =
                                            range_line(_1)] >
                 qi::raw[annotation_names_][set_names(_val, _1)] >
                 ':' > '{' >
                 pairs_[phoenix::bind(&AnnotationDefinition::attributes, _val) = _1] >
                 settings_end_ > statement_end_;
  settings_end_ = qi::lit('}');
  grammar_util::catalogued(settings_end_, "gr_on_settings_end",
                           "Missing '}' at the end of the settings of the on statement");
  grammar_util::catalogued(statement_end_, "gr_on_end",
                           "Missing ';' at the end of the on statement");
  grammar_util::catalogued(on_statement, "gr_on_annotation",
                      "Invalid on annotation section: syntax: on Annotation :{ ... }");
}

AnnotationDefinitionGrammar::~AnnotationDefinitionGrammar() = default;

}  // namespace compiler
}  // namespace zel
