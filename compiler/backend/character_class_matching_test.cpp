// Character classes as a compiled domain matches them, against the
// regular-expression library's own classes: random classes, written in
// every form and spelling the rule language has, stand in token literals,
// stems and lexicon entries of rule sources that are parsed and built as a
// domain is; random words, many of them at the edges of the classes, go
// through the built token encoder and lexicon, and each must match exactly
// when Boost.Regex (over code points, with ICU's character properties)
// matches it.

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/regex/icu.hpp>
#include <gtest/gtest.h>
#include <utf8.h>

#include "analysis/annotation.h"
#include "analysis/encoded_tokens.h"
#include "compiler/backend/result_store.h"
#include "compiler/backend/result_store_testutil.h"
#include "compiler/parser/compile_result.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_parser.h"
#include "core-afst/serialization.h"
#include "domain/encoder_facade.h"
#include "domain/lexicon_facade.h"
#include "matcher/token_encoder.h"

namespace zel {
namespace compiler {
namespace {

// A class: a name, or characters and ranges.
struct ClassModel {
  std::string name;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// Where a class is written: which characters may stand in it unescaped.
enum class Place { literal, stem, lexicon };

const char* const kNames[] = {"alnum", "alpha", "digit", "lower", "title", "upper", "xdigit"};

// Blocks the characters are drawn from: ASCII, Latin, Greek, Cyrillic,
// Latin extended additional, kana, CJK, full-width forms, and beyond the
// first plane (where a code point cut to 16 bits would name another one).
const std::pair<char32_t, char32_t> kBlocks[] = {
    {0x21, 0x7E},       {0x21, 0x7E},       {0xA1, 0x24F},      {0x370, 0x3FF},
    {0x400, 0x4FF},     {0x1E00, 0x1FFF},   {0x3040, 0x30FF},   {0x4E00, 0x4E40},
    {0xFF01, 0xFF5E},   {0x10000, 0x1007F}, {0x1D400, 0x1D7FF}, {0x1F600, 0x1F64F}};

// Characters some named class holds and others do not: a title-case
// letter, full-width letters and digits, other scripts' digits.
const char32_t kNamedSamples[] = {'a', 'Z', '5', '_', 0x1C5, 0xFF21, 0xFF41, 0xFF15,
                                  0x660, 0x1D7CE, 0x1D41A, 0xE9, 0x3B1, 0x391, 0x2160};

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool one_in(uint32_t n) { return below(n) == 0; }
  char32_t character() {
    const auto& block = kBlocks[below(sizeof kBlocks / sizeof kBlocks[0])];
    return block.first + below(block.second - block.first + 1);
  }

 private:
  std::mt19937 engine_;
};

bool valid(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && c > 0x20; }

bool ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string utf8_of(char32_t c) {
  std::string text;
  utf8::append(c, std::back_inserter(text));
  return text;
}

std::string hex(char32_t c, int digits, bool upper) {
  std::ostringstream out;
  out << (upper ? std::uppercase : std::nouppercase) << std::hex;
  out.width(digits);
  out.fill('0');
  out << static_cast<uint32_t>(c);
  return out.str();
}

ClassModel random_class(Random& random) {
  ClassModel model;
  if (random.one_in(4)) {
    model.name = kNames[random.below(sizeof kNames / sizeof kNames[0])];
    return model;
  }
  const uint32_t count = 1 + random.below(4);
  for (uint32_t i = 0; i < count; ++i) {
    const char32_t first = random.character();
    char32_t last = first;
    if (random.one_in(2)) {
      last = first + random.below(60);
      if (!valid(last) || (first < 0xD800 && last >= 0xD800)) last = first;
    }
    model.ranges.emplace_back(first, last);
  }
  return model;
}

// One character of a set as the rule writer may spell it there.
std::string spell(char32_t c, Place place, bool first_item, bool last_item, bool range_form,
                  Random& random) {
  const bool upper = random.one_in(2);
  if (c < 0x80) {
    bool raw = ascii_alnum(c) || c == '_';
    if (!range_form && !raw) {
      // Plain sets take most punctuation as it is.
      raw = c != ']' && c != '\\' && !(c == '"' && place == Place::literal) &&
            !(c == '\'' && place == Place::stem) &&
            !((c == ',' || c == '}') && place == Place::lexicon) &&
            !((c == ':' || c == '^') && first_item) &&
            (c != '-' || first_item || last_item);
    }
    const uint32_t way = random.below(4);
    if (raw && way < 2) return std::string(1, static_cast<char>(c));
    if (!range_form && !ascii_alnum(c) && c != ']' && way == 2) {
      return std::string("\\") + static_cast<char>(c);
    }
    return way == 3 ? "\\u" + hex(c, 4, upper) : "\\x" + hex(c, 2, upper);
  }
  const uint32_t way = random.below(3);
  if (way == 0 && !range_form) return utf8_of(c);
  if (c <= 0xFFFF && way != 2) return "\\u" + hex(c, 4, upper);
  return "\\U" + hex(c, 8, upper);
}

// The class as the rule writer may write it in that place.
std::string written(const ClassModel& model, Place place, Random& random) {
  if (!model.name.empty()) return "[:" + model.name + ":]";
  const bool range_form = random.one_in(4);
  std::string set;
  for (size_t i = 0; i < model.ranges.size(); ++i) {
    const auto& [first, last] = model.ranges[i];
    const bool alone = first == last;
    set += spell(first, place, i == 0 && alone, i + 1 == model.ranges.size() && alone, range_form,
                 random);
    if (!alone) set += "-" + spell(last, place, false, false, range_form, random);
  }
  // A "^" that begins the set would negate it.
  if (set[0] == '^') set.insert(0, "\\");
  return range_form ? "[:range(" + set + "):]" : "[" + set + "]";
}

// The class in Boost's syntax, every character by its code point.
std::string boost_class(const ClassModel& model) {
  if (model.name == "title") return "[[:Lt:]]";
  if (!model.name.empty()) return "[[:" + model.name + ":]]";
  std::string set = "[";
  for (const auto& [first, last] : model.ranges) {
    set += "\\x{" + hex(first, 1, true) + "}";
    if (last != first) set += "-\\x{" + hex(last, 1, true) + "}";
  }
  return set + "]";
}

// A character for a word where the class stands: one of the class, one
// next to a range's ends, one whose low 16 bits are those of one of the
// class, or any.
char32_t word_character(const ClassModel& model, Random& random) {
  char32_t c = random.character();
  if (model.name.empty()) {
    const auto& [first, last] = model.ranges[random.below(model.ranges.size())];
    switch (random.below(6)) {
      case 0: c = first; break;
      case 1: c = last; break;
      case 2: c = first + random.below(last - first + 1); break;
      case 3: c = random.one_in(2) ? first - 1 : last + 1; break;
      case 4: c = first < 0x10000 ? first + 0x10000 : first & 0xFFFF; break;
      default: break;
    }
  } else if (random.one_in(2)) {
    c = kNamedSamples[random.below(sizeof kNamedSamples / sizeof kNamedSamples[0])];
    if (random.one_in(4) && c < 0x10000) c += 0x10000;
  }
  return valid(c) ? c : 'q';
}

// One case: a pattern of plain letters around one or two classes, the same
// pattern in Boost's syntax, and the words tried.
struct Case {
  std::vector<ClassModel> classes;
  std::vector<std::string> letters;  // before, between and after the classes
  std::string expression;
  std::vector<std::string> words;
};

std::string letters(Random& random) {
  std::string text;
  for (uint32_t n = random.below(3); n > 0; --n) text += static_cast<char>('a' + random.below(26));
  return text;
}

std::string boost_text(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += "\\x{" + hex(static_cast<unsigned char>(c), 1, true) + "}";
  return escaped;
}

Case random_case(Random& random) {
  Case made;
  const uint32_t classes = random.one_in(4) ? 2 : 1;
  made.letters.push_back(letters(random));
  for (uint32_t i = 0; i < classes; ++i) {
    made.classes.push_back(random_class(random));
    made.letters.push_back(letters(random));
  }
  made.expression = boost_text(made.letters[0]);
  for (size_t i = 0; i < made.classes.size(); ++i) {
    made.expression += boost_class(made.classes[i]) + boost_text(made.letters[i + 1]);
  }
  for (int w = 0; w < 6; ++w) {
    std::string word = made.letters[0];
    for (size_t i = 0; i < made.classes.size(); ++i) {
      if (!random.one_in(12)) word += utf8_of(word_character(made.classes[i], random));
      if (random.one_in(12)) word += utf8_of(word_character(made.classes[i], random));
      word += made.letters[i + 1];
    }
    made.words.push_back(word);
  }
  return made;
}

std::string pattern(const Case& c, Place place, Random& random) {
  std::string text = c.letters[0];
  for (size_t i = 0; i < c.classes.size(); ++i) {
    text += written(c.classes[i], place, random) + c.letters[i + 1];
  }
  return text;
}

std::string formatted_errors(const DiagnosticsMap& sinks) {
  std::string text;
  for (const std::string& line : collect_formatted_errors(sinks)) text += line + "\n";
  return text;
}

bool has_id(const kavero::IdRange& ids, uint32_t id) {
  for (uint32_t found : ids) {
    if (found == id) return true;
  }
  return false;
}

TEST(CharacterClassMatching, TokensStemsAndLexiconEntriesMatchAsBoostRegexDoes) {
  constexpr int kBatches = 40;
  constexpr int kCasesPerBatch = 50;
  for (int batch = 0; batch < kBatches; ++batch) {
    Random random(7919u * static_cast<uint32_t>(batch) + 17u);
    std::vector<Case> cases;
    std::string source;
    for (int k = 0; k < kCasesPerBatch; ++k) {
      cases.push_back(random_case(random));
      const std::string n = std::to_string(k);
      source += "rule:{ <\"" + pattern(cases.back(), Place::literal, random) + "\"> <'" +
                pattern(cases.back(), Place::stem, random) + "'> } = Rule" + n + ";\n";
      source += "lexicon:{ " + pattern(cases.back(), Place::lexicon, random) + " } = Entry" + n +
                ";\n";
    }
    SCOPED_TRACE("batch " + std::to_string(batch));

    testing::Compilation compilation(R"({"threads":"1"})");
    compilation.blackboard.set_source_filename("classes.kav");
    ParseResult parsed = parse_kavero_source(compilation.blackboard, source, "classes.kav",
                                             compilation.blackboard.options);
    ASSERT_TRUE(parsed.ok) << formatted_errors(parsed.sinks) << source;
    // The tokens of the rules are numbered and given their encoder entries
    // as the store does for a rule it collects (the rest of a rule's build
    // adds nothing to the encoder); the lexicons are collected.
    auto store = compilation.store();
    std::vector<std::pair<uint64_t, uint64_t>> ids;
    ast::node::Root lexicons;
    for (const auto& statement : parsed.root.statements) {
      if (const auto* rule = boost::get<ast::node::Rule>(&statement)) {
        const auto token = [&](size_t k) {
          return store->add_token(boost::get<ast::node::RuleToken>(rule->capture.nodes.at(k)));
        };
        const uint64_t literal = token(0);
        ids.emplace_back(literal, token(1));
      } else {
        lexicons.statements.push_back(statement);
      }
    }
    ASSERT_EQ(ids.size(), cases.size());
    store->open("classes.kav");
    store->collect(lexicons);
    store->close("classes.kav");
    store->finalize();
    store.reset();
    const auto& diagnostics =
        static_cast<const DiagnosticsMap&>(*compilation.blackboard.diagnostics);
    ASSERT_FALSE(results::has_errors()) << formatted_errors(diagnostics);
    compilation.close_database();

    const auto db = afst::serialization::open_file_read(compilation.dom());
    kavero::EncoderFacade encoder_facade(db, "token_encoder");
    kavero::idstrm::TokenEncoder encoder(encoder_facade.search_arcs(), *encoder_facade.symbols());
    kavero::core::LexiconFacade lexicon(db, "entities_literal");
    kavero::Sentence sentence(0, 0);

    for (size_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[k];
      const boost::u32regex expression = boost::make_u32regex(c.expression);
      for (const std::string& word : c.words) {
        const bool expected = boost::u32regex_match(word, expression);
        SCOPED_TRACE("case " + std::to_string(k) + ": " + c.expression + " word '" + word + "'");
        kavero::Token literal(0, 0, word);
        EXPECT_EQ(has_id(encoder.encode(literal, sentence), ids[k].first), expected) << "literal";
        kavero::Token stemmed(0, 0, "0");
        stemmed.readings.push_back(kavero::MorphData("Nn", word, 1.0));
        EXPECT_EQ(has_id(encoder.encode(stemmed, sentence), ids[k].second), expected) << "stem";
        bool entry = false;
        for (const std::string& output : lexicon.up(word)) {
          entry = entry || output == "Entry" + std::to_string(k);
        }
        EXPECT_EQ(entry, expected) << "lexicon entry";
      }
    }
  }
}

}  // namespace
}  // namespace compiler
}  // namespace zel
