#include "compiler/driver/lexicon_token_checks.h"

#include <string_view>

#include <unicode/uchar.h>

#include "api/client_results.h"
#include "base/string_util.h"
#include "base/unicode.h"
#include "compiler/driver/lexicon_stem_checks.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/lexicon_entry_text.h"
#include "compiler/parser/source_parser.h"
#include "compiler/parser/source_range.h"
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

// The text as written between the quotes: a quote of either kind inside a
// literal or a stem takes a backslash, as "it\'s" does.
std::string quoted(const std::string& text, char quote) {
  std::string written(1, quote);
  for (const char c : text) {
    if (c == '\'' || c == '"') written += '\\';
    written += c;
  }
  return written + quote;
}

// A word as its place reads it: its pattern characters escaped, and "$",
// which no place takes unescaped; in a lexicon entry (`quote` 0) also ","
// and ":", which would end the entry or begin its canonical form.
std::string written_word(const std::string& word, char quote) {
  const std::string_view signs = quote == 0 ? "$,:" : "$";
  std::string written;
  for (const char c : escaped_text(word)) {
    if (signs.find(c) != std::string_view::npos) written += '\\';
    written += c;
  }
  return written;
}

// What never matches, the words the tokenizer makes of it and how to
// write it so that it matches them: an entry as it stands in its lexicon,
// a literal or a stem with its quotes (`quote`), escaped as it parses.
std::string never_matches(const std::string& what, const std::vector<std::string>& tokens,
                          const char* splits_at, char quote) {
  std::vector<std::string> written;
  for (const std::string& token : tokens) written.push_back(written_word(token, quote));
  const std::string advice =
      quote == 0 ? "'" + joined(written) + "'" : quoted(joined(written), quote);
  return what + " never matches: the text is split into the words '" + joined(tokens) + "' and " +
         splits_at + " only at its blanks; write it as " + advice;
}

class EntryTokenVisitor : public ast::Visitor<EntryTokenVisitor, true> {
 public:
  using ast::Visitor<EntryTokenVisitor, true>::operator();

  explicit EntryTokenVisitor(const omr::analyzer::Analyzer& analyzer) : analyzer_(analyzer) {}

  void operator()(const ast::node::Lexicon& lexicon) {
    for (const ast::node::LexiconEntry& entry : lexicon.entries) {
      // An entry with a tab is warned as such where it is parsed.
      if (entry.text.find('\t') != std::string::npos) continue;
      const std::vector<std::string> tokens = cut_words(analyzer_, entry.text);
      if (tokens.empty()) continue;
      const ast::node::Place place =
          entry.place.line != 0
              ? entry.place
              : ast::node::Place{static_cast<std::int32_t>(entry.position.line()), 0};
      compiler_warning(
          never_matches("The lexicon entry '" + entry.text + "'", tokens, "an entry", 0),
          place.line, place.column, kSplitEntryCode);
    }
  }

  // A literal of a rule token matches one word, or a word for each of its
  // blank-separated parts. A stem likewise: its words are compared with the stems of the words
  // of the text, which the tokenizer cut as it cuts any text.
  void operator()(const ast::node::RuleToken& token) {
    if (token.literal) {
      report(token, never_matches_text(*token.literal, "The literal \"" + *token.literal + "\"",
                                       "a literal", '"'));
    }
    if (token.stem) {
      report(token, never_matches_text(*token.stem, "The stem '" + *token.stem + "'", "a stem",
                                       '\''));
    }
  }

 private:
  std::string never_matches_text(const std::string& written, const std::string& what,
                                 const char* splits_at, char quote) const {
    const std::vector<std::string> tokens = cut_words(analyzer_, written);
    return tokens.empty() ? std::string() : never_matches(what, tokens, splits_at, quote);
  }

  // At the token.
  void report(const ast::node::RuleToken& token, const std::string& message) const {
    if (message.empty()) return;
    compiler_warning(message, token.place.line, token.place.column, kSplitEntryCode);
  }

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

std::vector<std::string> cut_words(const omr::analyzer::Analyzer& analyzer,
                                   const std::string& written) {
  // A text whose pattern characters are all escaped ("C\+\+") is tried
  // with the text it spells; a pattern is not tried.
  std::string text;
  if (!spelled_text(written, text)) return {};
  if (text.size() < 2 || !may_be_cut(text)) return {};
  // Each word (blank-separated) must match one token of the text: each is
  // tried on its own, as the words of the text before and after it do not
  // change where the tokenizer cuts it.
  std::vector<std::string> tokens;
  bool cut = false;
  for (const std::string& word : zel::string::split_vector(text, ' ', true)) {
    std::vector<std::string> word_tokens =
        may_be_cut(word) ? tokens_of(analyzer, word) : std::vector<std::string>{word};
    // A word that begins with a sign may be one the tokenizer cuts off the
    // word before it ("'s" of "Alice's"), and then matches as it is.
    const char* it = word.data();
    if (word_tokens.size() > 1 &&
        kind_of(zel::string::unicode::next(it, word.data() + word.size())) ==
            CharacterKind::kOther) {
      for (const std::string& token : tokens_of(analyzer, "x" + word)) {
        if (token == word) word_tokens = {word};
      }
    }
    cut = cut || word_tokens.size() > 1;
    tokens.insert(tokens.end(), word_tokens.begin(), word_tokens.end());
  }
  return cut ? tokens : std::vector<std::string>();
}

void check_entry_tokens(Blackboard& blackboard, const ast::node::Root& root) {
  if (blackboard.analyzer == nullptr) return;
  EntryTokenVisitor visitor(*blackboard.analyzer);
  visitor(root);
}

}  // namespace analytics
}  // namespace compiler
}  // namespace zel
