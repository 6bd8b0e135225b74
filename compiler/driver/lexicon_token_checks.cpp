#include "compiler/driver/lexicon_token_checks.h"

#include <unicode/uchar.h>

#include "api/client_results.h"
#include "base/string_util.h"
#include "base/unicode.h"
#include "compiler/driver/lexicon_stem_checks.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/lexicon_entry_text.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {
namespace analytics {

namespace {

enum class CharacterKind { kLetter, kDigit, kOther };

CharacterKind kind_of(std::uint32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  if (u_isdigit(c)) return CharacterKind::kDigit;
  // Combining marks belong to the letter they follow.
  if (u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) return CharacterKind::kLetter;
  return CharacterKind::kOther;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

class EntryTokenVisitor : public ast::Visitor<EntryTokenVisitor, true> {
 public:
  using ast::Visitor<EntryTokenVisitor, true>::operator();

  explicit EntryTokenVisitor(const omr::analyzer::Analyzer& analyzer) : analyzer_(analyzer) {}

  void operator()(const ast::node::Lexicon& lexicon) {
    for (const ast::node::LexiconEntry& entry : lexicon.entries) {
      const std::string& written = entry.text;
      // An entry whose pattern characters are all escaped ("C\+\+") is
      // tried with the text it spells; a pattern is not tried.
      std::string text;
      if (!spelled_text(written, text)) continue;
      if (text.size() < 2 || !may_be_cut(text)) continue;
      const std::vector<std::string> words = zel::string::split_vector(text, ' ', true);
      const std::vector<std::string> tokens = tokens_of(analyzer_, text);
      if (tokens.size() <= words.size()) continue;
      const ast::node::Place place =
          entry.place.line != 0
              ? entry.place
              : ast::node::Place{static_cast<std::int32_t>(entry.position.line()), 0};
      std::vector<std::string> entry_words;
      for (const std::string& token : tokens) entry_words.push_back(escaped_text(token));
      compiler_warning("The lexicon entry '" + written +
                           "' never matches: the text is split into the words '" +
                           joined(tokens) +
                           "' and an entry only at its blanks; write it as '" +
                           joined(entry_words) + "'",
                       place.line, place.column, kSplitEntryCode);
    }
  }

 private:
  const omr::analyzer::Analyzer& analyzer_;
};

}  // namespace

bool may_be_cut(const std::string& text) {
  const char* it = text.data();
  const char* end = it + text.size();
  bool first = true;
  CharacterKind previous = CharacterKind::kOther;
  while (it < end) {
    const std::uint32_t code_point = zel::string::unicode::next(it, end);
    if (code_point == ' ') {
      first = true;
      continue;
    }
    const CharacterKind kind = kind_of(code_point);
    if (kind == CharacterKind::kOther) return true;
    if (!first && kind != previous) return true;
    previous = kind;
    first = false;
  }
  return false;
}

std::vector<std::string> tokens_of(const omr::analyzer::Analyzer& analyzer,
                                   const std::string& text) {
  omr::analyzer::Results results = omr::analyzer::wrapper_zel_api_analyze_document(
      analyzer.engine, analyzer, text.data(), text.size(), {});
  std::vector<std::string> tokens;
  for_each_token(*results.parse_results(false),
                 [&tokens](const omr::common::Token& token) { tokens.push_back(token.literal); });
  return tokens;
}

void check_entry_tokens(Blackboard& blackboard, const ast::node::Root& root) {
  if (blackboard.analyzer == nullptr) return;
  EntryTokenVisitor visitor(*blackboard.analyzer);
  visitor(root);
}

}  // namespace analytics
}  // namespace compiler
}  // namespace zel
