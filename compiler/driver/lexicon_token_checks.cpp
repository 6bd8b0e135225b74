#include "compiler/driver/lexicon_token_checks.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "api/client_results.h"
#include "base/string_util.h"
#include "base/unicode.h"
#include "compiler/driver/lexicon_stem_checks.h"
#include "compiler/driver/literal_samples.h"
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

// The most samples a pattern is tried with (literal_samples.h): a pattern
// that spells more is not checked.
constexpr std::size_t kPatternSamples = 256;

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

// A token of a word: where it begins in the word, and its text.
struct TokenSpan {
  std::size_t begin;
  std::string literal;
};

// The tokens of a word as a text of its own: one, the word itself, when
// no tokenizer cuts it, or when it begins with a sign that the tokenizer
// cuts off the word before it ("'s" of "Alice's") and then keeps.
std::vector<TokenSpan> word_spans(const omr::analyzer::Analyzer& analyzer,
                                  const std::string& word) {
  std::vector<TokenSpan> spans;
  if (may_be_cut(word)) {
    omr::analyzer::Results results = omr::analyzer::wrapper_zel_api_analyze_document(
        analyzer.engine, analyzer, word.data(), word.size(), {});
    for_each_token(*results.parse_results(false), [&spans](const omr::common::Token& token) {
      spans.push_back({token.begin, token.literal});
    });
    const char* it = word.data();
    if (spans.size() > 1 &&
        kind_of(zel::string::unicode::next(it, word.data() + word.size())) ==
            CharacterKind::kOther) {
      for (const std::string& token : tokens_of(analyzer, "x" + word)) {
        if (token == word) spans.clear();
      }
    }
  }
  if (spans.empty()) spans.push_back({0, word});
  return spans;
}

// Where the tokenizer cuts the words of a text that a pattern spells.
class SampleCuts {
 public:
  explicit SampleCuts(const omr::analyzer::Analyzer& analyzer) : analyzer_(analyzer) {}

  // The places of the text (byte offsets) where the tokenizer cuts one of
  // its blank-separated words, and in `words` the words it makes of them
  // all.
  std::vector<std::size_t> cuts(const std::string& text, std::vector<std::string>& words) {
    std::vector<std::size_t> places;
    std::size_t begin = 0;
    while (begin <= text.size()) {
      std::size_t end = text.find(' ', begin);
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(begin, end - begin);
      if (!word.empty()) {
        const std::vector<TokenSpan>& spans = spans_of(word);
        for (std::size_t k = 0; k < spans.size(); ++k) {
          words.push_back(spans[k].literal);
          if (k > 0) places.push_back(begin + spans[k].begin);
        }
      }
      begin = end + 1;
    }
    return places;
  }

 private:
  // word_spans of a word, once for every word of the samples.
  const std::vector<TokenSpan>& spans_of(const std::string& word) {
    const auto known = spans_.find(word);
    if (known != spans_.end()) return known->second;
    return spans_.emplace(word, word_spans(analyzer_, word)).first->second;
  }

  const omr::analyzer::Analyzer& analyzer_;
  std::map<std::string, std::vector<TokenSpan>> spans_;
};

// What a literal or a stem written as a pattern (`pattern`, as the parser
// stores it) never matches, when the tokenizer cuts every text it spells
// (or every text of one of its options: an alternative, or a part that may
// be left out) into more words than the pattern has: the message, with
// how to write it when blanks at the cuts make a pattern whose texts the
// tokenizer does not cut. Empty otherwise, and for a pattern that the
// samples do not cover.
std::string pattern_never_matches(SampleCuts& cuts, const std::string& pattern,
                                  const std::string& what, const char* splits_at, char quote,
                                  bool advise) {
  const LiteralSamples drawn = literal_samples(pattern, kPatternSamples);
  if (!drawn.complete || drawn.samples.empty()) return std::string();
  if (!advise) {
    // Advice whose words may be empty would ask for a word where the
    // pattern asked for none.
    for (const LiteralSample& sample : drawn.samples) {
      const std::string& text = sample.text;
      if (text.empty() || text.front() == ' ' || text.back() == ' ' ||
          text.find("  ") != std::string::npos) {
        return what + " holds a word that may be empty";
      }
    }
  }
  struct Cut {
    std::vector<std::size_t> places;
    std::vector<std::string> words;
  };
  std::vector<Cut> cut(drawn.samples.size());
  bool all = true;
  for (std::size_t k = 0; k < drawn.samples.size(); ++k) {
    cut[k].places = cuts.cuts(drawn.samples[k].text, cut[k].words);
    all = all && !cut[k].places.empty();
  }
  // The options whose every sample is cut, when some sample is not.
  std::vector<std::size_t> never;
  if (!all) {
    for (std::size_t option = 0; option < drawn.options.size(); ++option) {
      bool taken = false;
      bool uncut = false;
      for (std::size_t k = 0; k < drawn.samples.size() && !uncut; ++k) {
        const std::vector<std::size_t>& options = drawn.samples[k].options;
        if (!std::binary_search(options.begin(), options.end(), option)) continue;
        taken = true;
        uncut = cut[k].places.empty();
      }
      if (taken && !uncut) never.push_back(option);
    }
    if (never.empty()) return std::string();
  }
  // The samples that never match, and where blanks would split them.
  std::vector<std::size_t> shown;
  std::vector<std::size_t> blanks;
  bool placed = true;
  for (std::size_t k = 0; k < drawn.samples.size(); ++k) {
    if (cut[k].places.empty()) continue;
    const std::vector<std::size_t>& options = drawn.samples[k].options;
    bool counts = all;
    for (const std::size_t option : never) {
      counts = counts || std::binary_search(options.begin(), options.end(), option);
    }
    if (!counts) continue;
    shown.push_back(k);
    for (const std::size_t place : cut[k].places) {
      const std::size_t blank = drawn.samples[k].blank_at[place];
      placed = placed && blank != std::string::npos;
      blanks.push_back(blank);
    }
  }
  std::string message = what + " never matches";
  if (all) {
    message += ": a text it spells, such as '" + drawn.samples[shown[0]].text + "', is split into the words '" +
               joined(cut[shown[0]].words) + "'";
  } else {
    // Each option with the first of its samples.
    std::string texts;
    std::string split;
    for (std::size_t n = 0; n < never.size(); ++n) {
      for (const std::size_t k : shown) {
        const std::vector<std::size_t>& options = drawn.samples[k].options;
        if (!std::binary_search(options.begin(), options.end(), never[n])) continue;
        const std::string separator = n == 0 ? "" : n + 1 == never.size() ? " or " : ", ";
        texts += separator + "'" + drawn.samples[k].text + "'";
        split += separator + "'" + joined(cut[k].words) + "'";
        break;
      }
    }
    message += " " + texts + ": it is split into the words " + split;
  }
  message += std::string(" and ") + splits_at + " only at its blanks";
  if (!advise || !placed) return message;
  const std::string split_pattern = with_blanks(pattern, blanks);
  // The advice is given only when it matches what it means to.
  if (!pattern_never_matches(cuts, split_pattern, what, splits_at, quote, false).empty()) return message;
  return message + "; write it as " + std::string(1, quote) + written_pattern(split_pattern) +
         std::string(1, quote);
}

class EntryTokenVisitor : public ast::Visitor<EntryTokenVisitor, true> {
 public:
  using ast::Visitor<EntryTokenVisitor, true>::operator();

  explicit EntryTokenVisitor(const omr::analyzer::Analyzer& analyzer)
      : analyzer_(analyzer), samples_(analyzer) {}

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
      report(token, never_matches_text(*token.literal, "The literal \"" + written_pattern(*token.literal) + "\"",
                                       "a literal", '"'));
    }
    if (token.stem) {
      report(token, never_matches_text(*token.stem, "The stem '" + written_pattern(*token.stem) + "'", "a stem",
                                       '\''));
    }
  }

 private:
  // A text that spells one is tried as such; a pattern with the texts it
  // spells.
  std::string never_matches_text(const std::string& written, const std::string& what,
                                 const char* splits_at, char quote) {
    std::string spelled;
    if (!spelled_text(written, spelled)) {
      return pattern_never_matches(samples_, written, what, splits_at, quote, true);
    }
    const std::vector<std::string> tokens = cut_words(analyzer_, written);
    return tokens.empty() ? std::string() : never_matches(what, tokens, splits_at, quote);
  }

  // At the token.
  void report(const ast::node::RuleToken& token, const std::string& message) const {
    if (message.empty()) return;
    compiler_warning(message, token.place.line, token.place.column, kSplitEntryCode);
  }

  const omr::analyzer::Analyzer& analyzer_;
  SampleCuts samples_;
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
    const std::vector<TokenSpan> spans = word_spans(analyzer, word);
    cut = cut || spans.size() > 1;
    for (const TokenSpan& span : spans) tokens.push_back(span.literal);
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
