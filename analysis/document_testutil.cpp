/*
 * Builds annotated documents from a compact text, writes them back as text for comparison, finds
 * single annotations in them and checks that their lists are well formed. build_document hands
 * each line to a LineParser, which yields plain specs of tokens and concepts; append_sentence then
 * turns these into linked annotations and lets the document text grow along, so that offsets run
 * through all sentences. dump uses nearly the same notation, but names the concepts at their
 * closing bracket and leaves out default values. list_faults states the order that append_sentence
 * produces as rules, and reports each breach as a line of text.
 */
#include "analysis/document_testutil.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zel {
namespace testing {

using kavero::Annotation;
using kavero::AnnotationCollection;
using kavero::Attribute;
using kavero::Attributes;
using kavero::Concept;
using kavero::ConceptFlag;
using kavero::EndAnnotation;
using kavero::EndOfStream;
using kavero::MorphData;
using kavero::Sentence;
using kavero::Token;
using kavero::annotation_cast;

namespace {

// has_stem tells a stem left out from an empty one: "Nn" takes the default stem, "Nn:" has the
// empty stem. Components are readings themselves and can be nested.
struct ReadingSpec {
  std::string pos;
  bool has_stem = false;
  std::string stem;
  double weight = 1.0;
  std::vector<std::string> properties;
  std::vector<ReadingSpec> components;
};

// The properties are a set, so one written twice counts once and their order in the text is lost;
// those of a reading are a vector and keep both.
struct TokenSpec {
  std::string literal;
  std::set<std::string> properties;
  std::vector<ReadingSpec> readings;
};

// Both token numbers are indexes into the sentence's tokens, and last_token is included in the
// concept. last_token holds its real value only once the closing bracket has been read.
struct ConceptSpec {
  std::string uri;
  std::vector<std::pair<std::string, std::string>> attributes;
  size_t first_token = 0;
  size_t last_token = 0;
};

struct SentenceSpec {
  std::vector<TokenSpec> tokens;
  // In the order their brackets open.
  std::vector<ConceptSpec> concepts;
};

// Reads one line of the compact text.
class LineParser {
 public:
  LineParser(const std::string& line, size_t line_number)
      : line_(line), line_number_(line_number) {}

  SentenceSpec parse() {
    SentenceSpec sentence;
    // Indexes of the concepts still open, innermost last. They are not pointers, because
    // sentence.concepts can move its elements when it grows.
    std::vector<size_t> open;
    for (;;) {
      skip_blanks();
      if (eof()) break;
      const char c = peek();
      if (c == '[') {
        ++pos_;
        ConceptSpec concept_spec;
        concept_spec.uri = read_text("{ \t]");
        if (concept_spec.uri.empty()) fail("concept without a name");
        if (accept('{')) concept_spec.attributes = read_attributes();
        // The number of tokens so far is the index of the next one. In "a [City Rome]" it is 1 at
        // the opening bracket; at the closing bracket there are 2 tokens, so last_token becomes 1
        // as well.
        concept_spec.first_token = sentence.tokens.size();
        open.push_back(sentence.concepts.size());
        sentence.concepts.push_back(std::move(concept_spec));
      } else if (c == ']') {
        ++pos_;
        if (open.empty()) fail("']' without a concept to close");
        ConceptSpec& closed = sentence.concepts[open.back()];
        open.pop_back();
        // Without this check "[City]" at the start of a line would compute 0 - 1 in an unsigned
        // type, and later in the line the concept would end before it begins.
        if (sentence.tokens.size() == closed.first_token) {
          fail("concept " + closed.uri + " covers no token");
        }
        closed.last_token = sentence.tokens.size() - 1;
      } else {
        // Any other character starts a token. read_token fails on an empty literal, so the loop
        // cannot stay in one place.
        sentence.tokens.push_back(read_token());
      }
    }
    if (!open.empty()) {
      fail("concept " + sentence.concepts[open.back()].uri + " is not closed");
    }
    return sentence;
  }

 private:
  bool eof() const { return pos_ >= line_.size(); }
  char peek() const { return line_[pos_]; }

  // Answers false at the line end too, so callers need no eof check of their own; peek does need
  // one.
  bool accept(char c) {
    if (!eof() && peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!accept(c)) fail(std::string("expected '") + c + "'");
  }

  void skip_blanks() {
    while (!eof() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }

  // The column is where reading stopped, counted from 1, which may lie behind the start of the
  // faulty item. As it does not return, callers go on as if their condition held.
  [[noreturn]] void fail(const std::string& what) const {
    std::ostringstream message;
    message << "document text, line " << line_number_ << ", column "
            << pos_ + 1 << ": " << what << " in \"" << line_ << "\"";
    throw std::invalid_argument(message.str());
  }

  // Reads up to the first unescaped character of `stops`, or the line end.
  std::string read_text(const char* stops) {
    // A backslash is dropped and the character after it taken as it is, even if it is a stop:
    // "a\/b" reads as "a/b". The stop itself is not consumed; the caller decides what it means.
    std::string text;
    while (!eof() && std::strchr(stops, peek()) == nullptr) {
      if (peek() == '\\') {
        ++pos_;
        if (eof()) fail("backslash at the end of the line");
      }
      text += line_[pos_++];
    }
    return text;
  }

  // Called with the opening brace already consumed. "{a=1;b=2}" gives two pairs in that order, and
  // a repeated key stays in the list. A value may contain '=', since only ';' and '}' end it. "{}"
  // fails, because a key must be followed by '='.
  std::vector<std::pair<std::string, std::string>> read_attributes() {
    std::vector<std::pair<std::string, std::string>> attributes;
    do {
      std::string key = read_text("=;}");
      expect('=');
      std::string value = read_text(";}");
      attributes.emplace_back(std::move(key), std::move(value));
    } while (accept(';'));
    expect('}');
    return attributes;
  }

  // The order is fixed: literal, then properties in braces, then readings after a slash, as in
  // "Quux{p,q}/Nn|V". Both later parts may be missing, and a token without a slash gets no
  // readings.
  TokenSpec read_token() {
    TokenSpec token;
    token.literal = read_text(" \t/{[]");
    if (token.literal.empty()) fail("token without a literal");
    if (accept('{')) {
      do {
        token.properties.insert(read_text(",}"));
      } while (accept(','));
      expect('}');
    }
    if (accept('/')) {
      do {
        token.readings.push_back(read_reading());
      } while (accept('|'));
    }
    // Catches leftovers that no part could use, such as the x in "Rome{p}x", which would otherwise
    // become a token of its own.
    if (!eof() && peek() != ' ' && peek() != '\t' && peek() != '[' &&
        peek() != ']') {
      fail(std::string("unexpected '") + peek() + "' after a token");
    }
    return token;
  }

  ReadingSpec read_reading() {
    static const char* const kStops = ":@+(|,)] \t";
    ReadingSpec reading;
    reading.pos = read_text(kStops);
    if (accept(':')) {
      reading.has_stem = true;
      reading.stem = read_text(kStops + 1);
    }
    if (accept('@')) {
      const std::string number = read_text(kStops + 2);
      try {
        size_t used = 0;
        reading.weight = std::stod(number, &used);
        // stod is content with a number at the start, so "0.5x" would pass as 0.5. The exception
        // thrown here is caught just below, and both kinds of bad number end in the same message
        // with its column.
        if (used != number.size()) throw std::invalid_argument(number);
      } catch (const std::exception&) {
        fail("bad weight \"" + number + "\"");
      }
    }
    while (accept('+')) reading.properties.push_back(read_text(kStops + 2));
    if (accept('(')) {
      do {
        // The comma is among the stops of a reading, so each component ends at it and the loop can
        // go on to the next.
        reading.components.push_back(read_reading());
      } while (accept(','));
      expect(')');
    }
    return reading;
  }

  // A reference, so the line must outlive the parser; build_document uses the parser within a
  // single statement.
  const std::string& line_;
  size_t line_number_;
  size_t pos_ = 0;
};

// The given stem serves only where the spec has none. A token's readings fall back on its literal;
// components have no literal of their own and fall back on the empty string. write_reading is
// called with the same defaults, so a stem left out in the text is left out in the dump.
MorphData make_reading(const ReadingSpec& spec, const std::string& stem) {
  MorphData reading(spec.pos, spec.has_stem ? spec.stem : stem, spec.weight);
  reading.properties = spec.properties;
  for (const ReadingSpec& part : spec.components) {
    reading.components.push_back(make_reading(part, std::string()));
  }
  return reading;
}

// Needs at least one token, because the sentence takes its begin and end from the first and last;
// build_document skips lines without any.
void append_sentence(const SentenceSpec& spec, std::string& text,
                     AnnotationCollection& document) {
  if (!text.empty()) text += ' ';
  std::vector<Token*> tokens;
  for (const TokenSpec& t : spec.tokens) {
    if (!tokens.empty()) text += ' ';
    // Taken after the blank is added, so a token's range covers the literal alone. With "Ann" in
    // the text at 0-3, the first token of the next sentence begins at 4.
    const uint32_t begin = static_cast<uint32_t>(text.size());
    text += t.literal;
    Token* token =
        new Token(begin, static_cast<uint32_t>(text.size()), t.literal);
    token->properties = t.properties;
    for (const ReadingSpec& r : t.readings) {
      token->readings.push_back(make_reading(r, t.literal));
    }
    tokens.push_back(token);
  }
  const uint32_t begin = tokens.front()->begin;
  const uint32_t end = tokens.back()->end;
  Sentence* sentence = new Sentence(begin, end);
  document.push_back(sentence);
  AnnotationCollection& list = sentence->annotations;

  Concept* sentence_concept = new Concept(begin, end, "Sentence");
  list.push_back(sentence_concept);

  // Runs parallel to spec.concepts: the same index gives the annotation and its token range in the
  // loops below.
  std::vector<Concept*> concepts;
  for (const ConceptSpec& c : spec.concepts) {
    Concept* made = new Concept(tokens[c.first_token]->begin,
                                tokens[c.last_token]->end, c.uri);
    for (const auto& attribute : c.attributes) {
      made->add(attribute.first, attribute.second, kavero::kStoreWhenShared);
    }
    concepts.push_back(made);
  }

  // Around each token come the concepts that begin with it, in the order of their brackets, then
  // the token, then one end annotation for those that end with it. "[Person [Title Dr] Bo]"
  // becomes Sentence, Person, Title, Dr, end of Title, Bo, end of Person and Sentence.
  for (size_t i = 0; i < tokens.size(); ++i) {
    for (size_t c = 0; c < concepts.size(); ++c) {
      if (spec.concepts[c].first_token == i) list.push_back(concepts[c]);
    }
    list.push_back(tokens[i]);
    const bool last = i + 1 == tokens.size();
    // Made at the first concept that ends here, so a token that ends none is followed by no end
    // annotation; sentence_faults reports one that closes nothing. Further concepts share it, and
    // the link is set in both directions.
    EndAnnotation* closing = nullptr;
    auto attach = [&](Concept* c) {
      if (closing == nullptr) {
        closing = new EndAnnotation(tokens[i]->end);
        list.push_back(closing);
      }
      closing->add(c);
      c->end_annotation = closing;
    };
    // The Sentence concept is not in the spec, so it is closed here, which also means that the
    // last token is always followed by an end annotation.
    if (last) attach(sentence_concept);
    for (size_t c = 0; c < concepts.size(); ++c) {
      if (spec.concepts[c].last_token == i) attach(concepts[c]);
    }
  }
  list.push_back(new EndOfStream(end));
}

void write_attributes(std::ostream& out, const Attributes& list) {
  bool first = true;
  for (const Attribute& entry : list) {
    if (!first) out << ';';
    first = false;
    out << entry.first << '=' << kavero::to_string(entry.second);
  }
}

void write_reading(std::ostream& out, const MorphData& reading,
                   const std::string& default_stem) {
  out << reading.pos();
  // Leaving out defaults keeps expected strings short: for the token "Quux", the stem "quux" is
  // written and the stem "Quux" is not. A repaired reading therefore shows as a bare "Prop-Std".
  if (reading.stem != default_stem) out << ':' << reading.stem;
  if (reading.weight != 1.0) out << '@' << reading.weight;
  for (const std::string& p : reading.properties) out << '+' << p;
  if (!reading.components.empty()) {
    out << '(';
    for (size_t i = 0; i < reading.components.size(); ++i) {
      if (i > 0) out << ',';
      write_reading(out, reading.components[i], std::string());
    }
    out << ')';
  }
}

void write_offsets(std::ostream& out, const Annotation* a, unsigned details) {
  if (details & kDumpOffsets) out << '@' << a->begin << '-' << a->end;
}

void write_list(std::ostream& out, const AnnotationCollection& list,
                unsigned details) {
  bool first = true;
  for (const Annotation* a : list) {
    if (!first) out << ' ';
    first = false;
    switch (a->kind) {
      case kavero::kConceptKind: {
        const Concept* c = static_cast<const Concept*>(a);
        out << '[' << c->uri;
        write_offsets(out, a, details);
        // The concept's own attributes come first, those of the store after a bar. The bar appears
        // whenever there is a store, even an empty one, so "{a=1|}" differs from "{a=1}".
        if ((details & kDumpAttributes) &&
            (!c->attributes.own.empty() || c->attributes.store)) {
          out << '{';
          write_attributes(out, c->attributes.own);
          if (c->attributes.store) {
            out << '|';
            write_attributes(out, *c->attributes.store);
          }
          out << '}';
        }
        if ((details & kDumpFlags) && c->flags.any()) {
          out << '!';
          bool first_flag = true;
          // Flags come out in the order of their bits, whatever the order in which they were set.
          for (size_t bit = 0; bit < kavero::kConceptFlagCount; ++bit) {
            if (!c->flags.test(bit)) continue;
            if (!first_flag) out << ',';
            first_flag = false;
            out << kavero::concept_flag_name(static_cast<ConceptFlag>(bit));
          }
        }
        break;
      }
      case kavero::kTokenKind: {
        const Token* t = static_cast<const Token*>(a);
        out << t->literal;
        write_offsets(out, a, details);
        if (details & kDumpReadings) {
          if (!t->properties.empty()) {
            out << '{';
            bool first_property = true;
            for (const std::string& p : t->properties) {
              if (!first_property) out << ',';
              first_property = false;
              out << p;
            }
            out << '}';
          }
          bool first_reading = true;
          for (const MorphData& r : t->readings) {
            out << (first_reading ? '/' : '|');
            first_reading = false;
            write_reading(out, r, t->literal);
          }
        }
        break;
      }
      case kavero::kEndAnnotationKind: {
        const EndAnnotation* e = static_cast<const EndAnnotation*>(a);
        out << ']';
        for (size_t i = 0; i < e->concepts.size(); ++i) {
          if (i > 0) out << ',';
          // An entry that is no Concept shows as "?", so a damaged end annotation can still be
          // dumped.
          const Concept* c = annotation_cast<Concept>(e->concepts[i]);
          out << (c != nullptr ? c->uri : std::string("?"));
        }
        write_offsets(out, a, details);
        break;
      }
      case kavero::kEndOfStreamKind:
        out << '$';
        write_offsets(out, a, details);
        break;
      case kavero::kSentenceKind:
        out << "<sentence>";
        write_offsets(out, a, details);
        break;
      default:
        // An unexpected kind is written with its number, so that it makes a comparison fail
        // instead of going unnoticed.
        out << "<kind " << a->kind << '>';
        break;
    }
  }
}

}  // namespace

// One sentence per line; a faulty line throws std::invalid_argument. Blank lines add no sentence
// but are counted, so the line in an error message matches the text. A line without tokens has no
// concepts either, as the parser rejects a concept that covers none.
TestDocument build_document(const std::string& spec) {
  TestDocument document;
  document.sentences = std::make_shared<AnnotationCollection>();
  std::istringstream lines(spec);
  std::string line;
  size_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    SentenceSpec sentence = LineParser(line, number).parse();
    if (sentence.tokens.empty()) continue;
    append_sentence(sentence, document.text, *document.sentences);
  }
  return document;
}

std::string dump(const AnnotationCollection& list, unsigned details) {
  std::ostringstream out;
  // The kind of the first annotation decides how the list is read: as a document, with one line
  // per sentence, or as the content of one sentence. An empty list gives an empty string.
  if (list.head != nullptr && list.head->kind == kavero::kSentenceKind) {
    bool first = true;
    for (const Annotation* a : list) {
      if (!first) out << '\n';
      first = false;
      const Sentence* s = annotation_cast<Sentence>(a);
      if (s == nullptr) {
        out << "<kind " << a->kind << " in the document list>";
        continue;
      }
      if (details & kDumpOffsets) {
        out << '@' << s->begin << '-' << s->end << ' ';
      }
      write_list(out, s->annotations, details);
    }
  } else {
    write_list(out, list, details);
  }
  return out.str();
}

// n counts from 1 over the whole document and goes down only on a match, since it is tested last.
// Deleted concepts count too, which lets tests find one to revive it. Null when there are fewer
// than n.
Concept* find_concept(const AnnotationCollection& document,
                      const std::string& uri, int n) {
  for (Annotation* a : document) {
    Sentence* s = annotation_cast<Sentence>(a);
    if (s == nullptr) continue;
    for (Annotation* b : s->annotations) {
      Concept* c = annotation_cast<Concept>(b);
      if (c != nullptr && c->uri == uri && --n == 0) return c;
    }
  }
  return nullptr;
}

// Compares the literal exactly, case included, and counts matches from 1 across sentences as
// find_concept does.
Token* find_token(const AnnotationCollection& document,
                  const std::string& literal, int n) {
  for (Annotation* a : document) {
    Sentence* s = annotation_cast<Sentence>(a);
    if (s == nullptr) continue;
    for (Annotation* b : s->annotations) {
      Token* t = annotation_cast<Token>(b);
      if (t != nullptr && t->literal == literal && --n == 0) return t;
    }
  }
  return nullptr;
}

// The index starts at 0, unlike the n of the two finders. Null past the end, and also when the
// annotation at that place is no sentence.
Sentence* sentence_at(const AnnotationCollection& document, size_t index) {
  for (Annotation* a : document) {
    if (index-- == 0) return annotation_cast<Sentence>(a);
  }
  return nullptr;
}

}  // namespace testing
}  // namespace zel

namespace zel {
namespace testing {

namespace {

// Goes on after a fault, so one call can report several; only an empty list ends it early, because
// the checks below read its head and tail.
void sentence_faults(const kavero::Sentence& sentence, size_t index,
                     std::ostream& out) {
  const AnnotationCollection& list = sentence.annotations;
  auto fault = [&](const Annotation* a, const std::string& what) {
    out << "sentence " << index << ", annotation @" << (a ? a->begin : 0)
        << '-' << (a ? a->end : 0) << ": " << what << '\n';
  };
  if (list.empty()) {
    fault(nullptr, "empty list");
    return;
  }
  const Annotation* before = nullptr;
  for (const Annotation* a = list.head; a != nullptr; a = a->next) {
    // The walk follows next and compares each prev with the annotation it came from. Afterwards
    // "before" is the last one reached, which the tail must equal.
    if (a->prev != before) fault(a, "prev link broken");
    before = a;
  }
  if (list.tail != before) fault(before, "tail is not the last annotation");
  const Concept* first = annotation_cast<Concept>(list.head);
  if (first == nullptr || first->uri != "Sentence") {
    fault(list.head, "the list does not begin with the Sentence concept");
  }
  if (list.tail->kind != kavero::kEndOfStreamKind) {
    fault(list.tail, "the list does not end with the end of stream");
  }
  uint32_t last_token_end = 0;
  bool seen_token = false;
  for (const Annotation* a = list.head; a != nullptr; a = a->next) {
    switch (a->kind) {
      case kavero::kTokenKind:
        // Tokens may touch but not overlap: after one at 0-3, a begin of 3 passes and 2 is a
        // fault.
        if (seen_token && a->begin < last_token_end) {
          fault(a, "token out of offset order");
        }
        seen_token = true;
        last_token_end = a->end;
        break;
      case kavero::kConceptKind: {
        const Concept* c = static_cast<const Concept*>(a);
        const Annotation* next = a->next;
        // Concepts that begin with the same token stand in a row before it, so the others are
        // passed over to reach the token whose begin must match.
        while (next != nullptr && next->kind == kavero::kConceptKind) {
          next = next->next;
        }
        if (next == nullptr || next->kind != kavero::kTokenKind ||
            next->begin != c->begin) {
          fault(a, c->uri.str() + " does not stand right before its first token");
        }
        const EndAnnotation* closing = c->end_annotation;
        bool later = false;
        for (const Annotation* b = a->next; b != nullptr; b = b->next) {
          if (b == closing) later = true;
        }
        // The break leaves the switch, not just the condition: the checks below read through
        // closing, which may be null here.
        if (closing == nullptr || !later) {
          fault(a, c->uri.str() + " is not closed later in its list");
          break;
        }
        if (std::find(closing->concepts.begin(), closing->concepts.end(), c) ==
            closing->concepts.end()) {
          fault(a, c->uri.str() + " is not listed by its end annotation");
        }
        // Steps back over other end annotations to the nearest token, which must end where the
        // concept does.
        const Annotation* token = closing->prev;
        while (token != nullptr && token->kind != kavero::kTokenKind) {
          token = token->prev;
        }
        if (token == nullptr || token->end != c->end) {
          fault(a, c->uri.str() + " is not closed right after its last token");
        }
        break;
      }
      case kavero::kEndAnnotationKind: {
        const EndAnnotation* e = static_cast<const EndAnnotation*>(a);
        if (e->concepts.empty()) fault(a, "end annotation closes nothing");
        // The largest value lets the first concept pass. Begins must not rise from one to the
        // next, so concepts that start later come first: 4, 0, 0 is in order, 0, 4 is not. A
        // listed entry that fails the check above is skipped and does not change the value
        // compared.
        uint32_t previous_begin = UINT32_MAX;
        for (const Annotation* listed : e->concepts) {
          const Concept* c = annotation_cast<Concept>(listed);
          if (c == nullptr || c->end_annotation != e) {
            fault(a, "end annotation lists a concept it does not close");
            continue;
          }
          if (c->end != e->end || e->begin != e->end) {
            fault(a, "end annotation not at the end of " + c->uri.str());
          }
          if (c->begin > previous_begin) {
            fault(a, "end annotation not in descending begin order");
          }
          previous_begin = c->begin;
        }
        break;
      }
      case kavero::kEndOfStreamKind:
        if (a != list.tail) fault(a, "end of stream before the end");
        break;
      default:
        fault(a, "annotation of an unexpected kind");
    }
  }
}

}  // namespace

// An empty result means that no fault was found, so a test can compare with "" and see the faults
// when it fails. The index counts every annotation of the document list, including one that is no
// sentence.
std::string list_faults(const AnnotationCollection& document) {
  std::ostringstream out;
  size_t index = 0;
  for (const Annotation* a = document.head; a != nullptr; a = a->next) {
    if (const Sentence* sentence = annotation_cast<Sentence>(a)) {
      sentence_faults(*sentence, index, out);
    } else {
      out << "document list holds an annotation that is no sentence\n";
    }
    ++index;
  }
  return out.str();
}

}  // namespace testing
}  // namespace zel
