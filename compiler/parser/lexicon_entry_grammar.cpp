#include "compiler/parser/lexicon_entry_grammar.h"

#include "compiler/parser/character_class_actions.h"
#include "compiler/parser/lexicon_entry_actions.h"
#include "compiler/parser/nesting_guard.h"
#include "compiler/parser/statement_start.h"
#include "compiler/parser/token_actions.h"

namespace zel {
namespace compiler {
namespace {

// The entry checks, or only the literal cleaning; both may change the text.
struct EntryActionImpl {
  using result_type = bool;
  bool operator()(bool check, const SourceRange& range, std::string& text) const {
    return check ? zel::compiler::parser::action::check_lexicon_entry(range, text)
                 : zel::compiler::parser::action::cleanup_location_lexicon_entry(range, text);
  }
};
const phoenix::function<EntryActionImpl> entry_action;

bool statement_follows(const SourceRange& range) {
  const char* p = range.begin().base();
  return statement_line_at(p) || braced_statement_at(p);
}

}  // namespace

LexiconEntryGrammar::LexiconEntryGrammar(bool check)
    : LexiconEntryGrammar::base_type(lexicon_text, "LexiconEntryGrammar") {
  using grammar_util::range_text;
  using qi::labels::_1;
  using qi::labels::_pass;
  using qi::labels::_val;
  using zel::compiler::parser::action::check_bracket_class;
  using zel::compiler::parser::action::check_closure_value_location;

  // \x{1F600} as the patterns of conditions write it: its braces are no
  // repetition. Braces of other letters or digits are read whole too, so
  // that the escape reader refuses them in the words of every pattern.
  hex_escape_ = (qi::lit("\\u") >> qi::repeat(4)[qi::char_("0-9A-Fa-f")]) |
                (qi::lit("\\x{") >> *qi::char_("0-9A-Za-z") >> '}');
  escape_ = qi::lit('\\') >> qi::char_;
  // \p{L} is read whole, so that the entry action reports it once.
  unicode_class_ =
      qi::lit('\\') >> qi::char_("pP") >> '{' >> *qi::char_("-a-zA-Z0-9_ =&^.") >> '}';
  // Every class, a set or a name, is read here and its faults reported where
  // it stands; the entry cleaning then stores it in its label form. A class
  // stays inside its entry: an unescaped ',' or '}' ends the search for its
  // ']', so that a '[' left open neither joins the entries after it nor
  // reads the rest of the text.
  // A code point escape is one member, read whole: the braces of \x{41}
  // end nothing, inside a class as outside one.
  class_char_ = hex_escape_ | (qi::lit('\\') >> qi::char_) | ~qi::char_("],}");
  char_class_ = qi::raw[qi::lit('[') >> *class_char_ >> ']']
                        [phoenix::bind(&check_bracket_class, _1)];
  class_name_ = qi::raw[qi::lit("[:") >> +qi::char_("-a-zA-Z0-9_()\\") >> ":]"]
                        [phoenix::bind(&check_bracket_class, _1)];
  pattern_closure_ =
      qi::raw[(qi::lit('{') >> +qi::char_("0-9") >> -(',' >> +qi::char_("0-9")) >> '}') |
              qi::char_("*+?")]
             [_pass = phoenix::bind(&check_closure_value_location, _1)];
  // A group may be empty, "()", as in a condition: it takes the empty
  // sequence, as an empty alternative does.
  pattern_group_ = qi::lit('(') >> -entry_body_ >> ')' >> -pattern_closure_;
  // An entry ends at the line end before a statement, and at a statement
  // with braces on its line: a lexicon left open is reported at its last
  // entry, not the next statement as its text.
  statement_line_ = qi::raw[qi::eps][_pass = phoenix::bind(&statement_follows, _1)];
  // A comment ends the text, as it ends a word everywhere in a source:
  // what follows it is read by the statement (the "," or "}" after the
  // entry). Two slashes of an entry are written escaped, "\/\/".
  comment_start_ = qi::lit("//") | qi::lit("/*");
  plain_char_ = !statement_line_ >> !comment_start_ >> ~qi::char_(",:{}()[]+*?$");
  entry_body_ =
      +(hex_escape_ | class_name_ | char_class_ | unicode_class_ | escape_ |
        nested(pattern_group_) | plain_char_);
  lexicon_text =
      qi::raw[entry_body_][_val = range_text(_1), _pass = entry_action(check, _1, _val)];

  entry_body_.name("lexicon_entry");
  grammar_util::catalogued(lexicon_text, "lexicon_grammar", "Could not parse lexicon entry.");
}

LexiconEntryGrammar::~LexiconEntryGrammar() = default;

}  // namespace compiler
}  // namespace zel
