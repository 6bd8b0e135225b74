#include "compiler/parser/source_parser.h"

#include "base/options.h"
#include "compiler/parser/capture_group_checks.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/define_parser.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/domain_parser.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/parse_exception.h"
#include "compiler/parser/pattern_growth.h"
#include "compiler/parser/substituted_text.h"
#include "compiler/parser/text_length_checks.h"

namespace zel {
namespace compiler {

const std::string rn_start = "start";

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Where the parse of the text begins: past a byte-order mark.
Iterator text_start(const std::string& text) {
  return Iterator(text.data() + byte_order_mark_size(text));
}

// Parses the text with the grammar into the root; the skipper runs once
// more after a match. The whole text need not be consumed.
template <typename Grammar>
bool parse_text(const Grammar& grammar, const std::string& text, ast::node::Root& root) {
  Iterator first = text_start(text);
  const Iterator last(text.data() + text.size());
  const Skipper skipper;
  return qi::phrase_parse(first, last, grammar, skipper, root);
}

// Reports the first NUL byte of the text at its line and column: a rule
// text holding one would be cut there by every reader that takes texts up
// to a NUL. True when the text has none. Needs the thread's parser context
// reset to the text.
bool has_no_nul_byte(const std::string& text) {
  const std::size_t at = text.find('\0');
  if (at == std::string::npos) return true;
  Iterator where = text_start(text);
  const Iterator place(text.data() + at);
  while (where != place) ++where;
  const auto [line, column] = get_location(SourceRange(where, where));
  compiler_error("Invalid NUL byte in the source", line, column, std::string(), 0);
  return false;
}

std::shared_ptr<IOptions> strict_options() {
  auto options = std::make_shared<Options>();
  options->add("strict", "true");
  return options;
}

// The parses of the calling thread read the text through the map for as
// long as this lives.
class SubstitutionBinding {
 public:
  explicit SubstitutionBinding(const SubstitutedText* substituted) {
    get_ctx().substituted = substituted;
  }
  ~SubstitutionBinding() { get_ctx().substituted = nullptr; }
  SubstitutionBinding(const SubstitutionBinding&) = delete;
  SubstitutionBinding& operator=(const SubstitutionBinding&) = delete;
};

}  // namespace

std::size_t byte_order_mark_size(std::string_view text) {
  return text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
}

ParseResult parse_kavero_source(Blackboard& blackboard, const std::string& text,
                                const std::string& /*file*/,
                                const std::shared_ptr<IOptions>& options,
                                const SubstitutedText* substituted) {
  const DomainParser parser;
  BlackboardBinding binding(&blackboard);
  get_ctx().reset(text_start(text), &blackboard, options);
  const SubstitutionBinding places(substituted);
  // A source parsed again in this compilation reports nothing twice.
  const ReportedOnce once;
  // The source's own errors decide: the store may hold errors of other
  // sources or steps (a failed rule test of an earlier source, say).
  const unsigned errors_before = results::count_errors();
  ParseResult result;
  try {
    if (has_no_nul_byte(text)) {
      parse_text(parser, text, result.root);
      check_function_attributes(result.root);
      check_text_lengths(result.root);
      check_pattern_growth(result.root);
    }
  } catch (const ParseException&) {
    // The action that abandoned the parse has reported why.
  }
  result.ok = results::count_errors() == errors_before && !once.repeated_an_error();
  result.sinks = results::sinks();
  return result;
}

ParseResult parse_variable_data(Blackboard& blackboard, const std::string& text,
                                const std::string& /*file*/) {
  const DefineParser parser;
  BlackboardBinding binding(&blackboard);
  get_ctx().reset(text_start(text), &blackboard, nullptr);
  results::sinks().reset();
  ParseResult result;
  parse_text(parser, text, result.root);
  result.ok = !results::has_errors();
  result.sinks = results::sinks();
  return result;
}

namespace unit_test {

ParseDataResult parse_data(const std::string& text, const std::string& name) {
  const DomainParser parser;
  Blackboard blackboard(strict_options());
  BlackboardBinding binding(&blackboard);
  get_ctx().reset(text_start(text), &blackboard, nullptr);
  blackboard.set_source_filename(name);
  ParseDataResult result;
  const bool matched = has_no_nul_byte(text) && parse_text(parser, text, result.root);
  check_function_attributes(result.root);
  check_text_lengths(result.root);
  check_pattern_growth(result.root);
  const bool has_errors = results::has_errors();
  result.ok = matched && !has_errors;
  if (has_errors) result.errors = collect_formatted_errors(results::sinks());
  return result;
}

ParseDataResult parse_data(const std::string& text) { return parse_data(text, std::string()); }

std::shared_ptr<Blackboard> set_context(const std::string& text, const std::string& name) {
  auto blackboard = std::make_shared<Blackboard>(strict_options());
  get_ctx().reset(Iterator(text.data()), blackboard.get(), nullptr);
  blackboard->set_source_filename(name);
  return blackboard;
}

}  // namespace unit_test
}  // namespace compiler
}  // namespace zel
