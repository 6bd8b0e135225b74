#include "compiler/driver/lexicon_stem_checks.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/attribute_string.h"
#include "base/stream_name.h"
#include "base/string_util.h"
#include "base/unicode.h"
#include "compiler/driver/lexicon_token_checks.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/lexicon_entry_text.h"
#include "compiler/parser/source_range.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {
namespace analytics {

namespace {

constexpr std::int64_t kStemCode = 0x1;
constexpr std::int64_t kNormalizedStemCode = 0x20;

const char kNotFoundProperty[] = "nf";

// Where an entry or a token stands, as the parser counted it: the checks
// run over a source's tree while the parser context holds its text.
ast::node::Place place_of(const ast::node::LexiconEntry& entry) {
  if (entry.place.line != 0) return entry.place;
  ast::node::Place place;
  place.line = static_cast<int>(entry.position.line());
  return place;
}


// Wildcard texts are patterns, and one byte is too short to be a word the
// analyzer could tell anything about. A text the tokenizer cuts where it
// has no blank never matches, which the token checks report at its place;
// what it stems to says nothing more.
bool skipped(const omr::analyzer::Analyzer& analyzer, const std::string& entry,
             const std::string& text) {
  return text.size() == 1 || has_wildcards(text) || !cut_words(analyzer, entry).empty();
}

bool not_found(const omr::common::Token& token) {
  return token.properties.count(kNotFoundProperty) != 0;
}

// Compares the words of the tested text with the readings of the tokens in
// order and fills the results.
class StemCollector {
 public:
  StemCollector(StemCollectorResults& results, std::vector<std::string> words)
      : results_(&results), words_(std::move(words)) {}

  void operator()(const omr::common::Token& token) {
    // Tokens beyond the tested words (a word split into several tokens)
    // are not compared.
    if (index_ >= static_cast<std::int32_t>(words_.size())) return;
    const std::string& word = words_[static_cast<size_t>(index_)];
    ++index_;
    if (token.readings.empty()) {
      results_->stems += ",";
      return;
    }
    std::vector<std::string_view> listed;
    for (const omr::common::MorphData& reading : token.readings) {
      if (reading.stem == word) {
        results_->status = not_found(token) ? 2 : 0;
        return;
      }
      if (listed.empty() || listed.back() != reading.stem) listed.push_back(reading.stem);
    }
    for (std::string_view stem : listed) results_->stems.append(stem).append(" ");
    results_->stems += ",";
  }

 private:
  StemCollectorResults* results_;
  std::vector<std::string> words_;
  std::int32_t index_ = 0;
};

// Removes the blanks and control bytes up to 0x0D at both ends.
std::string trimmed(const std::string& text) {
  auto is_space = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x20 || byte <= 0x0D;
  };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

class ILexiconChecker {
 public:
  virtual ~ILexiconChecker() = default;
  // Checks the text of an entry (or a rule stem) standing at the place;
  // always true.
  virtual bool operator()(const ast::node::Place& place, const std::string& entry,
                          const std::string& text) = 0;
};

// Accepts everything: lexicons whose input is not a stem stream.
class CheckLexiconNone : public ILexiconChecker {
 public:
  bool operator()(const ast::node::Place&, const std::string&, const std::string&) override {
    return true;
  }
};

// The text must be its own stem.
class CheckLexiconStem : public ILexiconChecker {
 public:
  explicit CheckLexiconStem(Blackboard& blackboard) : blackboard_(blackboard) {}

  bool operator()(const ast::node::Place& place, const std::string& entry,
                  const std::string& text) override {
    // Under "strict" a text that does not stem to itself is an error, also
    // when the token checks already warn that it is cut: the compile must
    // still fail on it.
    if (blackboard_.strict ? text.size() == 1 || has_wildcards(text)
                           : skipped(*blackboard_.analyzer, entry, text)) {
      return true;
    }
    const StemCollectorResults r = is_valid_stem(*blackboard_.analyzer, text);
    if (r.status == 2) {
      compiler_warning("The stem has not been found '" + unicode_print(text) + "'",
                       place.line, place.column, kStemCode);
    } else if (r.status == 1) {
      compiler_strict_warning(
          "The stem of the lexicon entry '" + unicode_print(text) + "' stems to -> " + r.stems,
          place.line, place.column, kStemCode);
    }
    return true;
  }

 private:
  Blackboard& blackboard_;
};

// The entry must be a stem, and the text its normalised stem; words the
// analyzer does not know are tried again as names (capitalised).
class CheckLexiconNormalizedStem : public ILexiconChecker {
 public:
  explicit CheckLexiconNormalizedStem(Blackboard& blackboard) : blackboard_(blackboard) {}

  bool operator()(const ast::node::Place& place, const std::string& entry,
                  const std::string& text) override {
    const omr::analyzer::Analyzer& analyzer = *blackboard_.analyzer;
    if (skipped(analyzer, entry, text)) return true;
    StemCollectorResults r = is_valid_stem(analyzer, entry);
    if (r.status == 0) return true;
    if (r.status == 2) {
      compiler_warning("The stem has not been found '" + unicode_print(entry) + "'",
                       place.line, place.column, kStemCode);
      return true;
    }
    r = is_valid_stem(analyzer, text);
    if (r.status == 0) return true;
    const std::string normalized =
        trimmed(capitalize_not_founds(*r.results.parse_results(true)));
    if (normalized != text) r = is_valid_stem(analyzer, normalized);
    if (r.status == 2) {
      compiler_warning("The stem has not been found '" + unicode_print(text) + "'",
                       place.line, place.column, kStemCode);
    } else if (r.status == 1) {
      compiler_warning("Lexicon entry has a wrong normalized stem: " + unicode_print(entry) +
                           ":" + unicode_print(text) + " -> " + r.stems,
                       place.line, place.column, kNormalizedStemCode);
    }
    return true;
  }

 private:
  Blackboard& blackboard_;
};

std::shared_ptr<ILexiconChecker> checker_for(Blackboard& blackboard,
                                             const ast::node::Lexicon& lexicon) {
  switch (get_stream_type(get_attribute(lexicon.attributes, "input"))) {
    case stem_stream:
      return std::make_shared<CheckLexiconStem>(blackboard);
    case normalized_stem_stream:
      return std::make_shared<CheckLexiconNormalizedStem>(blackboard);
    default:
      return std::make_shared<CheckLexiconNone>();
  }
}

// The walk over one source; the "stem" decorators switch the checks for
// every statement after them in the source.
class StemCheckerVisitor : public ast::Visitor<StemCheckerVisitor, true> {
 public:
  using ast::Visitor<StemCheckerVisitor, true>::operator();

  explicit StemCheckerVisitor(Blackboard& blackboard) : blackboard_(blackboard) {}

  void operator()(const ast::node::StatementDecorator& decorator) {
    if (decorator.keyword == "stem") enabled_ = decorator.value == "on";
  }

  void operator()(const ast::node::Lexicon& lexicon) {
    if (!enabled_) return;
    lexicon_checker_ = checker_for(blackboard_, lexicon);
    for (const ast::node::LexiconEntry& entry : lexicon.entries) {
      const std::string& text = entry.secondary.empty() ? entry.text : entry.secondary;
      (*lexicon_checker_)(place_of(entry), entry.text, text);
    }
  }

  void operator()(const ast::node::RuleToken& token) {
    if (!enabled_) return;
    if (rule_checker_ == nullptr) rule_checker_ = std::make_shared<CheckLexiconStem>(blackboard_);
    if (token.stem) (*rule_checker_)(token.place, *token.stem, *token.stem);
  }

 private:
  std::shared_ptr<ILexiconChecker> rule_checker_;
  std::shared_ptr<ILexiconChecker> lexicon_checker_;
  bool enabled_ = true;
  Blackboard& blackboard_;
};

}  // namespace

void visit(Blackboard& blackboard, const ast::node::Root& root) {
  if (blackboard.analyzer == nullptr) return;
  StemCheckerVisitor visitor(blackboard);
  visitor(root);
}

StemCollectorResults is_valid_stem(const omr::analyzer::Analyzer& analyzer,
                                   const std::string& text) {
  StemCollectorResults results;
  results.results = omr::analyzer::wrapper_zel_api_analyze_document(
      analyzer.engine, analyzer, text.data(), text.size(), {});
  StemCollector collector(results, zel::string::split_vector(text, ' ', true));
  for_each_token(*results.results.parse_results(false), collector);
  return results;
}

std::string capitalize_not_founds(const omr::common::AnnotationList& document) {
  std::string out;
  for_each_token(document, [&out](const omr::common::Token& token) {
    if (not_found(token) && !token.literal.empty()) {
      const char* it = token.literal.data();
      const char* end = it + token.literal.size();
      const uint32_t first = zel::string::unicode::next(it, end);
      // The case comes from Unicode, so that any script's initial is
      // raised, not only the first 256 code points.
      if (u_islower(static_cast<UChar32>(first))) {
        out += zel::string::from_uint(
            static_cast<unsigned int>(u_toupper(static_cast<UChar32>(first))));
        out.append(it, end);
      } else {
        out += token.literal;
      }
    } else {
      out += token.literal;
    }
    out += ' ';
  });
  return out;
}

std::string unicode_print(const std::string& text) {
  std::ostringstream out;
  std::string::const_iterator it = text.begin();
  while (it != text.end()) {
    const uint32_t c = zel::string::unicode::next_parse(it, text.end(),
                                                        zel::string::unicode::no_special_chars);
    if (u_isalnum(static_cast<UChar32>(c)) || (c >= 0x20 && c <= 0x2F)) {
      out << zel::string::from_uint(c);
    } else {
      out << "<\\u" << std::hex << c << std::dec << ">";
    }
  }
  return out.str();
}

}  // namespace analytics
}  // namespace compiler
}  // namespace zel
