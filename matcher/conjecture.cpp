/*
 * Records the text of concepts as they are inserted, then finds the same text elsewhere in the
 * document and inserts matching concepts there. Insertions go through the Conjector, which hands
 * them to the blackboard's collector and files the result by cleaned text in its `entries` map.
 * delete_conjecture flags entries of that map without removing them; apply_conjecture builds a
 * transducer from the entries still standing and runs it at the tokens. Recording and withdrawing
 * therefore have to come first, since apply_conjecture reads the map as it stands at the call.
 * Spread concepts go straight to the blackboard's collector and so add no entries.
 */
#include "matcher/conjecture.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <utf8.h>

#include "analysis/annotation.h"
#include "analysis/blackboard.h"
#include "analysis/concept_insertion.h"
#include "analysis/text_stream.h"
#include "base/logging.h"
#include "base/quoted_value.h"
#include "base/pattern_cache.h"
#include "base/regex.h"
#include "base/rule_pattern.h"
#include "base/string_util.h"
#include "core-afst/builder.h"
#include "domain/lexicon_facade.h"
#include "domain/lexicon_lookup.h"
#include "matcher/rule_functions.h"

namespace zel {
namespace kavero {

namespace {

constexpr char kTag[] = "[CONJECTURE]: ";
// "+" must stay in this set: push_entry uses it to separate key from URI, and apply_at_token cuts
// the output at the first one.
constexpr char kCleaned[] = "(){}:.[]*+";
// The transducer builder's empty label.
constexpr char kEpsilon[] = "eps";

template <class Compose>
void trace(Compose&& compose) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelTrace, [&](std::ostream& os) {
    os << kTag;
    compose(os);
  });
}

// The text of a concept's range.
std::string concept_text(const Concept* concept_annotation) {
  return get_annotation_string(RawPtrIterator(const_cast<Concept*>(concept_annotation)),
                               RawPtrIterator(concept_annotation->end_annotation));
}

// One path of the run-time lexicon: the key's characters, each as a
// literal arc reading and writing itself (the key is document text, so it
// never goes through a syntax that would read escapes in it), then "+" and
// the URI as one output symbol. Looking the key up gives key "+" URI.
void push_entry(afst::Builder& builder, const std::string& key, const std::string& uri) {
  // Stepping by code point keeps a multi-byte character on one arc. utf8::next throws on malformed
  // UTF-8, and nothing here catches it. For key "St" and URI "U" the arcs are S/S, t/t and
  // eps/"+U", so reading "St" writes "St+U".
  auto position = key.begin();
  while (position != key.end()) {
    auto start = position;
    utf8::next(position, key.end());
    const std::string character(start, position);
    builder.pushArc(character, character);
  }
  builder.pushArc(kEpsilon, "+" + uri);
}

// The annotation after the token of `from`'s list that ends at `end`:
// null when the list ends, or its sentence ends, before such a token.
const Annotation* end_of_match(const Annotation* from, uint64_t end) {
  for (const Annotation* a = from; a != nullptr; a = a->next) {
    if (a->kind == kEndOfStreamKind) return nullptr;
    // The result is an exclusive end, as the inserter's range needs. It is also null when the
    // matching token is the last of its list; the caller then skips the occurrence.
    if (a->kind == kTokenKind && a->end >= end) return a->next;
  }
  return nullptr;
}

// Offers every occurrence of a recorded key starting at the token to the
// blackboard's inserter.
void apply_at_token(Blackboard& blackboard, conjecture::Conjector& collector,
                    const core::LexiconFacade& lexicon, const annotation_stream_info& stream,
                    Token* token) {
  // The two maps run in opposite directions: begin_map leads from a document position to an offset
  // in the stream text, end_map from a stream offset back to a document position. A token without
  // an entry in begin_map cannot start a match.
  const auto position = stream.begin_map.find(token->begin);
  if (position == stream.begin_map.end() || position->second > stream.text.size()) return;
  const uint64_t p = position->second;
  const char* const text = stream.text.data();
  // The lookup gets all the text from the token onwards, so keys of several lengths can match at
  // one token, each handled on its own.
  for (const auto& [length, output] : lexicon.up(text + p, text + stream.text.size())) {
    // A match has to stop where end_map knows an end. With the key "St" and the text "Street",
    // offset p + 2 falls inside the token and the match is dropped.
    const auto end_entry = stream.end_map.find(p + length);
    if (end_entry == stream.end_map.end()) continue;
    const size_t plus = output.find('+');
    if (plus == std::string::npos) continue;
    // The key part of the output leads back to the recorded entry, whose attributes the new
    // concept is to share.
    const auto entry = collector.entries.find(output.substr(0, plus));
    if (entry == collector.entries.end()) continue;
    const Annotation* end = end_of_match(token, end_entry->second);
    if (end == nullptr) continue;
    Concept* inserted = (*blackboard.collector)(token, end, output.substr(plus + 1), "",
                                                nullptr, "conjecture");
    if (inserted == nullptr) continue;
    ConceptAttributes& shared = entry->second->attributes;
    // Passes the entry's existing store, so the copy joins what the recorded concept already
    // shares instead of starting its own.
    blackboard.collector->share(inserted, shared.store.get(),
                                [&] { shared.share_from_this_uniq(inserted->attributes); });
    trace([&](std::ostream& os) {
      os << "inplace: " << inserted->uri << inserted->begin << ":"
         << print_verbose(inserted->attributes);
    });
  }
}

}  // namespace

namespace conjecture {

// Removes single bytes, which is sound for UTF-8 because all the removed characters are ASCII and
// never occur inside a multi-byte sequence. Cleaning a key twice changes nothing more.
std::string make_key(const std::string& text) {
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    if (std::string_view(kCleaned).find(c) == std::string_view::npos) key += c;
  }
  return key;
}

Conjector::Conjector(Blackboard& blackboard) : blackboard(&blackboard) {}

Conjector::~Conjector() = default;

Concept* Conjector::operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                               const std::string& attributes, Concept* parent,
                               const std::string& rule) {
  return (*this)(static_cast<const Annotation*>(*begin), static_cast<const Annotation*>(*end),
                 uri, attributes, parent, rule);
}

Concept* Conjector::operator()(const Annotation* begin, const Annotation* end,
                               const std::string& uri, const std::string& attributes,
                               Concept* parent, const std::string& rule) {
  // The text before the insertion puts the concept into the range.
  const std::string text = range_text(begin, end);
  return record(text, (*blackboard->collector)(begin, end, uri, attributes, parent, rule), uri);
}

// Differs from operator() only in the inserter's method it calls. `read` is just passed on; what
// gets recorded is taken from the inserted concept's own attributes.
Concept* Conjector::insert_read(const Annotation* begin, const Annotation* end,
                                const std::string& uri, const std::string& attributes,
                                const Attributes& read, Concept* parent,
                                const std::string& rule) {
  const std::string text = range_text(begin, end);
  return record(
      text, blackboard->collector->insert_read(begin, end, uri, attributes, read, parent, rule),
      uri);
}

std::string Conjector::range_text(const Annotation* begin, const Annotation* end) {
  return get_annotation_string(RawPtrIterator(const_cast<Annotation*>(begin)),
                               RawPtrIterator(const_cast<Annotation*>(end)));
}

Concept* Conjector::record(const std::string& text, Concept* inserted, const std::string& uri) {
  if (inserted == nullptr) return nullptr;
  if ((!uri.empty() && uri[0] == '$') || is_function(uri)) return inserted;
  const std::string key = make_key(text);
  // When the main key is refused, the keys derived from "_ending" and "_replace" are not tried
  // either.
  if (!add_entry(inserted, uri, key)) return inserted;
  // Copies of the attribute values first: recording may change the list.
  std::vector<std::string> endings;
  std::vector<std::string> replacements;
  for (const Attribute& pair : inserted->attributes.own) {
    if (pair.first == "_ending") endings.push_back(to_string(pair.second));
    if (pair.first == "_replace") replacements.push_back(to_string(pair.second));
  }
  // The key "Smith" with the ending "s" also records "Smiths". Results are ignored here, so one
  // refused key does not stop the others.
  for (const std::string& ending : endings) add_entry(inserted, uri, key + ending);
  for (const std::string& replacement : replacements) {
    // "s/pattern/replacement/": four parts, the last one empty; every "/"
    // cuts, so an empty replacement is a part of its own.
    std::vector<std::string> parts;
    // "s/ou/o/" gives "s", "ou", "o" and an empty part, and turns the key "colour" into "color". A
    // "/" inside the pattern or replacement yields more than four parts, and the attribute is then
    // skipped without a message.
    string::split_vector(parts, replacement.data(), replacement.data() + replacement.size(), "/",
                         false);
    if (parts.size() != 4) continue;
    // The pattern is a rule-language pattern, compiled once in the domain.
    Regex pattern;
    bool reported = false;
    if (zel::kav::PatternCache* patterns = domain_patterns(*blackboard)) {
      const zel::kav::PatternCache::Entry& entry = patterns->get(parts[1]);
      if (entry.compiled()) pattern = entry.regex;
      // A refusal told where the domain loaded is not told again.
      reported = entry.reported;
    } else {
      // A failed compilation leaves `pattern` empty, as does an uncompiled cache entry, so the one
      // check below covers both.
      try {
        pattern = zel::kav::rule_regex(parts[1]);
      } catch (const std::exception&) {
      }
    }
    if (pattern.empty()) {
      if (reported) continue;
      wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
        os << "Could not parse regular expression. _replace:" << replacement;
      });
      continue;
    }
    // If the pattern matches nothing, the key is unchanged and add_entry merges into the entry
    // just made, since concept and URI are the same.
    add_entry(inserted, uri, RegexReplace(key, pattern, parts[2]));
  }
  return inserted;
}

// An existing key is either merged into or refused; only an unknown key creates an entry. The
// withdrawn flag is tested before the merge, so not even the concept that recorded the key can add
// to it while it is withdrawn.
bool Conjector::add_entry(Concept* concept_annotation, const std::string& uri,
                          const std::string& key) {
  auto position = entries.find(key);
  if (position != entries.end()) {
    ConceptData& entry = *position->second;
    if (entry.deleted) return false;
    if (entry.uri == uri && entry.recorded_concept == concept_annotation) {
      entry.attributes.add(concept_annotation->attributes.own, kStoreWhenShared);
      trace([&](std::ostream& os) {
        os << "     -- store: " << print_verbose(entry.attributes);
      });
      return true;
    }
    trace([&](std::ostream& os) {
      os << "! Cannot merge types  : " << key << " as " << entry.uri << " and " << uri;
    });
    return false;
  }
  trace([&](std::ostream& os) {
    os << "     --  " << key << "=" << uri << "@" << print_verbose(concept_annotation->attributes);
  });
  auto entry = std::make_shared<ConceptData>();
  entry->uri = uri;
  entry->recorded_concept = concept_annotation;
  // Kept as a callable because the collector's share() takes the change as an argument; without a
  // collector it is run directly.
  const auto move = [&] {
    entry->attributes.share_from_this(concept_annotation->attributes,
                                      ConceptAttributes::CAFT_None);
  };
  if (blackboard != nullptr && blackboard->collector) {
    blackboard->collector->share(concept_annotation, nullptr, move);
  } else {
    move();
  }
  entries.emplace(key, entry);
  trace([&](std::ostream& os) {
    os << "     -- store: " << print_verbose(entry->attributes);
  });
  trace([&](std::ostream& os) {
    os << "     -- concept:" << key << "=" << uri << "@"
       << print_verbose(concept_annotation->attributes);
  });
  return true;
}

// The entry stays in the map with its flag set, which is what makes add_entry refuse the key
// later. Only the key of the concept's own text is looked up, so keys derived from "_ending" or
// "_replace" are left standing. `stood` is not written when null is returned.
std::shared_ptr<ConceptData> Conjector::mark_as_deleted(const Concept* concept_annotation,
                                                        const std::string& uri, bool* stood) {
  const std::string text = concept_text(concept_annotation);
  const std::string key = make_key(text);
  trace([&](std::ostream& os) { os << "remove:" << uri << ":" << text; });
  auto position = entries.find(key);
  if (position == entries.end() || position->second->uri != uri) return nullptr;
  if (stood != nullptr) *stood = !position->second->deleted;
  position->second->deleted = true;
  return position->second;
}

}  // namespace conjecture

std::shared_ptr<conjecture::Conjector> create_conjecture_collector(Blackboard& blackboard) {
  return std::make_shared<conjecture::Conjector>(blackboard);
}

void delete_conjecture(Blackboard& blackboard, const Concept* concept_annotation,
                       const std::string& uri, const Concept* call, const Concept* match) {
  if (!blackboard.conjector || blackboard.conjector->entries.empty()) return;
  bool stood = false;
  const std::shared_ptr<conjecture::ConceptData> entry =
      blackboard.conjector->mark_as_deleted(concept_annotation, uri, &stood);
  if (entry == nullptr || call == nullptr || !blackboard.collector) return;
  // A flagged entry with a zero count was withdrawn without a call. Counting this call would let
  // its loss bring the text back.
  if (!stood && entry->withdrawals == 0) return;  // Withdrawn by no call.
  ++entry->withdrawals;
  // If calls A and B both withdraw the text, the count is 2. When A loses it drops to 1 and the
  // text stays withdrawn; when B loses it reaches 0 and the text stands again. The callback holds
  // the shared pointer by value, so the entry outlives any change to the map.
  blackboard.collector->did(call, match, [entry] {
    if (--entry->withdrawals == 0) entry->deleted = false;
  });
}

void apply_conjecture(Blackboard& blackboard) {
  if (!blackboard.conjector || blackboard.conjector->entries.empty()) return;
  conjecture::Conjector& collector = *blackboard.conjector;

  afst::Builder builder;
  size_t added = 0;
  for (const auto& [recorded_key, entry] : collector.entries) {
    if (entry->deleted) {
      trace([&](std::ostream& os) {
        os << "ignore: " << recorded_key << "=" << entry->uri << " "
           << print_verbose(entry->attributes);
      });
      continue;
    }
    ++added;
    builder.open_rule();
    // Cleaned again because an ending or replacement may have brought removed characters back in.
    // A "+" left in the key would be taken for the separator before the URI.
    const std::string key = conjecture::make_key(recorded_key);
    trace([&](std::ostream& os) {
      os << "adding: " << key << "=" << entry->uri << " " << print_verbose(entry->attributes);
    });
    push_entry(builder, key, entry->uri);
    builder.close_rule();
  }
  // The map can be non-empty while every entry is withdrawn; there is then nothing to build or
  // look up.
  if (added == 0) return;
  builder.applyUnion(0);
  builder.build(true);
  const core::LexiconFacade lexicon(builder.simple_copy(), "conjecture", "");

  stream_collection_type& streams = *get_stream_collection(blackboard);
  // A reference into the blackboard's collection, so a stream filled here is kept there and reused
  // by later calls. An empty begin_map marks one not yet filled.
  annotation_stream_info& stream = streams[lexicon.input()];
  if (stream.begin_map.empty()) {
    stream = get_annotation_buffer(*blackboard.annotations, lexicon.input());
    stream.stream_type = lexicon.input();
  }

  // Tokens may stand inside a sentence's own list or directly in the top-level list, so both are
  // visited.
  for (Annotation* item = blackboard.annotations->head; item != nullptr; item = item->next) {
    if (Sentence* sentence = annotation_cast<Sentence>(item)) {
      for (Annotation* a = sentence->annotations.head; a != nullptr; a = a->next) {
        if (Token* token = annotation_cast<Token>(a)) {
          apply_at_token(blackboard, collector, lexicon, stream, token);
        }
      }
    } else if (Token* token = annotation_cast<Token>(item)) {
      apply_at_token(blackboard, collector, lexicon, stream, token);
    }
  }
}

// The separator is empty before the first pair, so none leads or trails; without attributes just
// "@" is written.
std::ostream& add_to_stream(std::ostream& out, const Attributes& attributes) {
  out << "@";
  const char* separator = "";
  for (const Attribute& pair : attributes) {
    out << separator << pair.first << "=" << quote_attribute_value(to_string(pair.second));
    separator = ";";
  }
  return out;
}

}  // namespace kavero
}  // namespace zel
