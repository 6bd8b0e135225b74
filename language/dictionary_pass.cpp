/*
 * Looks tokens up in the blackboard's lexicons and turns the outputs into readings, in two passes
 * over the sentences plus an entry for one word of a repaired sentence. In the first pass
 * add_morphdata walks a sentence in text order and first_pass_token settles one token at a time;
 * an AddMorphdataMemento carries the sentence-start state from token to token, so the order
 * matters. Special cases (markup, abbreviations, named lookups) come before the main chain, and
 * guesses or default readings come last. The second pass works on the readings and properties the
 * first one left, and asks again just for tokens that a lookup condition selects.
 */
#include "language/dictionary_pass.h"

#include <unicode/uchar.h>
#include <utf8.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "analysis/blackboard.h"
#include "base/normalize.h"
#include "language/apostrophe_repair.h"
#include "language/header_detection.h"
#include "language/hmm_tagger.h"
#include "language/language_module.h"
#include "language/lexicon_readings.h"
#include "language/lookup_condition.h"
#include "language/measurement.h"
#include "language/reading.h"
#include "language/token_flags.h"
#include "language/token_properties.h"

namespace zel {
namespace kavero {

namespace {

using Outputs = std::vector<std::string>;

constexpr uint32_t kNumRoot = 0x400000;

// Null stands both for missing data and for data without lookups, so callers need one test. The
// pointer is borrowed from the blackboard's morph_data and must not outlive it.
const core::MorphData* dictionary(const Blackboard& blackboard) {
  const core::MorphData* data = blackboard.morph_data.get();
  return data != nullptr && !data->lookups.empty() ? data : nullptr;
}

// The code points of the text's first characters, as many as there are up
// to `count`; decoding stops at the first invalid sequence.
std::vector<UChar32> first_characters(const std::string& text, size_t count) {
  std::vector<UChar32> characters;
  auto it = text.begin();
  while (it != text.end() && characters.size() < count) {
    try {
      characters.push_back(static_cast<UChar32>(utf8::next(it, text.end())));
    } catch (const utf8::exception&) {
      break;
    }
  }
  return characters;
}

bool starts_upper(const std::string& text) {
  const std::vector<UChar32> first = first_characters(text, 1);
  return !first.empty() && u_isupper(first[0]);
}

// L(w): the word with its first character lower-cased, when that character
// is upper case.
bool lower_initial(const std::string& word, std::string& out) {
  return !word.empty() && string::lower_initial_cap_word(word, out);
}

// The word with its first character upper-cased (a whole character, not a
// byte, so that a word beginning with a multi-byte character stays valid
// UTF-8). A word that does not begin with a valid character is returned as
// it is.
std::string upper_initial(const std::string& word) {
  auto it = word.begin();
  UChar32 first;
  try {
    first = static_cast<UChar32>(utf8::next(it, word.end()));
  } catch (const utf8::exception&) {
    // An empty word ends here too, since utf8::next throws when there is nothing left to read.
    return word;
  }
  std::string out;
  utf8::append(static_cast<char32_t>(u_toupper(first)),
               std::back_inserter(out));
  // The iterator already stands behind the first character, so the remaining bytes are copied
  // unchanged: "ärger" gives "Ä" and then "rger".
  out.append(it, word.end());
  return out;
}

// Two characters are asked for so that a longer word gives size 2 and fails. The validity test is
// needed because decoding stops at a bad byte: "a" followed by an invalid byte also gives one
// character.
bool is_one_character(const std::string& text) {
  return !text.empty() && first_characters(text, 2).size() == 1 &&
         utf8::is_valid(text.begin(), text.end());
}

// The outputs for an all-capital word: its capitalised and its lower-case
// form, merged.
Outputs all_cap_variants(const core::MorphData& data,
                         const std::string& lower) {
  // The argument must already be lower-cased: for HOUSE it is "house", and "House" is asked first,
  // then "house". An output that both forms give appears once after the merge.
  Outputs outputs = data.first(upper_initial(lower));
  Outputs lower_outputs = data.first(lower);
  merge_lookup_results(outputs, lower_outputs);
  return outputs;
}

// A default reading for a token the lexicons do not know.
void add_default_reading(Token* token, const std::string& pos) {
  token->readings.emplace_back(pos, token->literal, 1.0);
}

const char* name_or_noun(Token* token) {
  return all_caps(token) || init_cap(token) ? "Prop-Std" : "Nn-Std";
}

// The single-character fallback: punctuation, a capital or a noun.
void add_single_character_reading(Token* token) {
  // The first character is used without a check, so callers must have tested the literal with
  // is_one_character.
  const std::vector<UChar32> first = first_characters(token->literal, 1);
  add_default_reading(token,
                      u_ispunct(first[0]) ? "Punct" : name_or_noun(token));
}

// Runs `process` on every token of the list, in order, entering nested
// sentences. `process` may insert annotations after the token; they are
// walked too.
template <class Process>
void for_each_token(AnnotationCollection& list, const Process& process) {
  Annotation* item = list.begin().get();
  while (item != nullptr) {
    if (auto* nested = annotation_cast<Sentence>(item)) {
      for_each_token(nested->annotations, process);
    } else if (auto* token = annotation_cast<Token>(item)) {
      process(token);
    }
    // The link is read after the callback has run; this is how a full stop inserted behind the
    // current token gets its turn. The current item must therefore still be in the list.
    item = item->next;
  }
}

void first_pass_token(Blackboard& blackboard, const core::MorphData& data,
                      AnnotationCollection& list, AddMorphdataMemento& memento,
                      bool guesser, Token* token) {
  // Markup leaves before the memento is touched, so a tag at the start of a sentence does not use
  // up the armed start.
  if (token->flags & token_flags::markup) {
    add_markup_info(token);
    return;
  }
  // This comes before the start is disarmed further down, so the first word itself can still get
  // the property, as can punctuation in front of it.
  if (memento.start_armed && (token->flags & token_flags::header_range)) {
    token->properties.insert("hdr-prefix");
  }
  if (token->flags & token_flags::abbreviation_range) {
    if (auto* next = annotation_cast<Token>(token->next)) {
      // On true the token is finished and the memento is left alone. In "etc. The" at the start of
      // a sentence the start stays armed, and "The" gets "init-token". On false the token, perhaps
      // shortened, goes on below.
      if (check_sentence_begin_candidate(blackboard, list, token, next)) return;
    }
  }
  // A token settled here must still move the start state on; otherwise a first word found in a
  // named lookup would miss "init-token" and a colon settled here would not arm the start.
  if (check_property_lookup(token, blackboard.named_lookups)) {
    first_token_check_and_set_memento_flag(memento, token);
    fix_sentence_with_invalid_start_token(memento, token);
    first_token_check_and_set_property(memento, token);
    return;
  }
  first_token_check_and_set_memento_flag(memento, token);
  if (token->flags & token_flags::readings_final) {
    first_token_check_and_set_property(memento, token);
    return;
  }

  const std::string word = token->literal;
  Outputs outputs = data.first(word);
  assign_afst_results_token_obj(token, outputs);
  // Each further lookup runs only while there is no answer. If only a later lexicon knows "oslo",
  // then for OSLO the first lexicon is asked for "OSLO", "Oslo" and "oslo" in vain, and
  // data.others finds "oslo".
  if (outputs.empty()) {
    std::string lower;
    bool found = false;
    if (memento.header && word.size() > 1 && lower_initial(word, lower)) {
      outputs = data.first(lower);
      assign_afst_results_token_obj(token, outputs);
      found = !outputs.empty();
    }
    if (!found && token->properties.count("all-cap") && word.size() > 1) {
      const std::string lower_word = string::lowercase_word(word);
      outputs = all_cap_variants(data, lower_word);
      assign_afst_results_token_obj(token, outputs);
      if (outputs.empty()) {
        outputs = data.others(lower_word);
        assign_afst_results_token_obj(token, outputs);
      }
    }
    if (outputs.empty()) {
      outputs = data.others(word);
      assign_afst_results_token_obj(token, outputs);
    }
  }

  first_token_check_and_set_property(memento, token);
  // The token may come in with "nf" already set, so an answer has to take it off.
  if (!outputs.empty()) token->properties.erase("nf");

  // Numbers return from this branch whether or not a lexicon knew them, so they get neither "nf"
  // nor a default reading below.
  if (has_pos(token, kNumRoot)) {
    // A number-like word mixing letters and digits is a name when it reads
    // like one (Xyz123), otherwise a noun (X123).
    if (!token->readings.empty() && token->properties.count("alphanum") &&
        !token->properties.count("_not_a_noun_")) {
      // Whole characters are compared: "Éte12" starts with upper case and then lower case and
      // becomes a name, while "ÉT12" has a second capital and becomes a noun.
      const std::vector<UChar32> first = first_characters(word, 2);
      if (word.size() > 2 && first.size() == 2 && u_isupper(first[0]) &&
          u_islower(first[1])) {
        token->readings.front().set_pos("Prop-Std");
      } else {
        token->properties.erase("init-cap");
        token->readings.front().set_pos("Nn-Std");
      }
    }
    return;
  }
  if (!token->readings.empty()) {
    fix_sentence_with_invalid_start_token(memento, token);
    return;
  }

  token->properties.insert("nf");
  if (is_one_character(word)) {
    add_single_character_reading(token);
  } else if (guesser) {
    outputs = data.guess(word);
    if (!outputs.empty()) {
      assign_afst_results_token_obj(token, outputs);
      // A guess whose output carries "cleanup" counts as known: "zq+V-Inf+cleanup" leaves the
      // token without "nf", "zq+V-Inf" leaves it on.
      if (has_property(*token, "cleanup")) token->properties.erase("nf");
    } else {
      add_default_reading(token, name_or_noun(token));
    }
  } else {
    // With the guesser off, capitals are not considered: "Zq" becomes Nn-Std here, but Prop-Std
    // when the guesser is on and has no answer.
    add_default_reading(token, "Nn-Std");
  }
  fix_sentence_with_invalid_start_token(memento, token);
}

// Reads language_module and module_data without a check; additional_morphdata tests both before
// the walk. A token that no condition selects is left untouched.
void second_pass_token(Blackboard& blackboard, const core::MorphData& data,
                       bool header, bool& changed, Token* token) {
  const LookupConditions& conditions =
      blackboard.language_module->module_data->conditions;
  const LookupConditionInterface* condition = get_condition(conditions, token);
  if (condition == nullptr) return;

  // A copy: the action below may drop the reading whose stem it is.
  const std::string text(condition->text(token));
  std::string lower;
  const bool has_lower = lower_initial(text, lower);
  Outputs outputs = data.first(text);
  // After an opening quote the lower-cased form is asked even if the text itself was found, and
  // both answers are merged. The later lexicons come in only when the first does not know that
  // form.
  if (has_lower && is_open_quote(token->prev)) {
    Outputs more = data.first(lower);
    if (more.empty()) more = data.others(text);
    if (more.empty()) more = data.others(lower);
    merge_lookup_results(outputs, more);
  }
  append_afst_results_token_obj(token, outputs, condition);
  // Several outputs make the token ambiguous, so the caller tags the sentence again; a single
  // output does not ask for that.
  if (outputs.size() > 1) changed = true;

  if (outputs.empty()) {
    bool found = false;
    if (header && text.size() > 1 && has_lower) {
      outputs = data.first(lower);
      // This assigns instead of appending, so the condition's action is not run and the token
      // keeps its properties: "Report" in a header stays "init-cap".
      assign_afst_results_token_obj(token, outputs);
      found = !outputs.empty();
    }
    if (!found && token->properties.count("all-cap") &&
        token->literal.size() > 1) {
      const std::string lower_text = string::lowercase_word(text);
      outputs = all_cap_variants(data, lower_text);
      append_afst_results_token_obj(token, outputs, condition);
      if (outputs.empty()) {
        outputs = data.others(lower_text);
        append_afst_results_token_obj(token, outputs, condition);
      }
    }
    if (outputs.empty()) {
      outputs = data.others(text);
      append_afst_results_token_obj(token, outputs, condition);
    }
  }

  if (!outputs.empty()) {
    token->properties.erase("nf");
    if (blackboard.language_module != nullptr) {
      // The language's name marks tokens that got an answer in this pass.
      token->properties.insert(blackboard.language_module->language_name);
    }
  }
  // An empty lookup does not run the condition's action, so an unknown word normally still has its
  // first-pass readings and stops here.
  if (!token->readings.empty()) return;

  if (is_one_character(token->literal)) {
    add_single_character_reading(token);
  } else {
    add_default_reading(token, "Nn-Std");
  }
  token->properties.insert("nf");
}

}  // namespace

// First half of a pair: first_word is set here and used up by first_token_check_and_set_property
// for the same token. Each path of first_pass_token that calls this also calls the other, so the
// mark does not pass to the next token.
void first_token_check_and_set_memento_flag(AddMorphdataMemento& memento,
                                            Token* token) {
  if (memento.start_armed && !memento.first_word && !is_punctuation(token)) {
    memento.first_word = true;
  }
}

void first_token_check_and_set_property(AddMorphdataMemento& memento,
                                        Token* token) {
  if (!memento.first_word) return;
  token->properties.insert("init-token");
  // Later words stay unmarked until a colon arms the start again: in "Note: the house" the words
  // "Note" and "the" are marked, "house" is not.
  memento.start_armed = false;
  memento.first_word = false;
}

void fix_sentence_with_invalid_start_token(AddMorphdataMemento& memento,
                                           Token* token) {
  if (token->literal == ":") memento.start_armed = true;
}

void add_dictionary_lookup_information(Blackboard& blackboard) {
  if (dictionary(blackboard) == nullptr || blackboard.annotations == nullptr) {
    return;
  }
  for (Annotation* item : *blackboard.annotations) {
    if (auto* sentence = annotation_cast<Sentence>(item)) {
      add_morphdata(blackboard, *sentence);
    }
  }
}

void add_morphdata(Blackboard& blackboard, Sentence& sentence) {
  const core::MorphData* data = dictionary(blackboard);
  if (data == nullptr) return;
  AnnotationCollection& list = sentence.annotations;

  AddMorphdataMemento memento;
  // Must be known before the walk, because it lets first_pass_token try capitalised words
  // lower-cased.
  memento.header = is_header(blackboard, list);
  if (memento.header) {
    if (auto* concept_annotation =
            annotation_cast<Concept>(list.begin().get())) {
      concept_annotation->add("header", "true", ConceptAttributeStoreType(0));
    }
  }
  // Runs before the walk so that the tokens it makes are looked up themselves, as "l'" and "été"
  // from "l'été".
  fix_apostrophes(blackboard, sentence);
  const bool guesser = blackboard.option_view->get_bool("guesser", true);
  // Nested sentences are walked with this same memento, so they do not arm a start of their own.
  for_each_token(list, [&](Token* token) {
    first_pass_token(blackboard, *data, list, memento, guesser, token);
  });
  // Comes last because it chooses between readings the walk has just given: in "5m people" the
  // unit "m" may be metre or million.
  fix_measurements(blackboard, sentence);
}

void additional_dictionary_lookup_information(Blackboard& blackboard) {
  if (dictionary(blackboard) == nullptr || blackboard.annotations == nullptr) {
    return;
  }
  blackboard.lookup_cache->clear();
  for (Annotation* item : *blackboard.annotations) {
    if (auto* sentence = annotation_cast<Sentence>(item)) {
      additional_morphdata(blackboard, *sentence);
    }
  }
}

void additional_morphdata(Blackboard& blackboard, Sentence& sentence) {
  const core::MorphData* data = dictionary(blackboard);
  if (data == nullptr || blackboard.language_module == nullptr ||
      blackboard.language_module->module_data == nullptr) {
    return;
  }
  const bool header = is_header(blackboard, sentence.annotations);
  bool changed = false;
  for_each_token(sentence.annotations, [&](Token* token) {
    second_pass_token(blackboard, *data, header, changed, token);
  });
  // The sentence is tagged once, after the walk, when its tokens have their new readings.
  if (changed) core::hmm::sentence(blackboard, sentence);
}

void add_lowercase_morphdata(Blackboard& blackboard, Token* token) {
  const core::MorphData* data = dictionary(blackboard);
  if (data == nullptr || token == nullptr) return;
  if (token->flags & token_flags::readings_final) return;
  // One punctuation token is stepped over, so for an opening quote before "The" the word "The" is
  // looked up. Two in a row end the call without a change.
  if (is_punctuation(token)) {
    if (token->next == nullptr) return;
    if (auto* next = annotation_cast<Token>(token->next)) {
      if (is_punctuation(next)) return;
      token = next;
    }
  }
  if (has_pos(token, kNumRoot)) return;

  const std::string word = token->literal;
  Outputs outputs = data->first(word);
  std::string lower;
  // The lower-cased form is asked even when the word as written is known: "Bill" can end up with a
  // name and a noun reading, 0.5 each.
  if (lower_initial(word, lower)) {
    Outputs more = data->first(lower);
    if (more.empty()) more = data->others(word);
    if (more.empty()) more = data->others(lower);
    merge_lookup_results(outputs, more);
  }
  if (outputs.empty()) {
    token->properties.insert("nf");
    return;
  }
  // Cleared only once there is an answer, so an unknown word keeps the readings it had.
  token->readings.clear();
  assign_afst_results_token_obj(token, outputs);
}

bool check_property_lookup(Token* token, const NamedLookupChains& named) {
  const std::string word = token->literal;
  if (token->flags & token_flags::abbreviation_range) {
    if (set_abbrev_properties(token, named)) return true;
  } else if (token->flags & token_flags::apostrophe) {
    auto chain = named.find("apostrophe");
    if (chain != named.end()) {
      const Outputs outputs = core::lookup_chain_no_cache(chain->second, word);
      if (!outputs.empty()) {
        token->readings.clear();
        token->properties.erase("nf");
        assign_afst_results_token_obj(token, outputs);
        return true;
      }
    }
  }
  // With property_lookup set, skip_lookup is not consulted: if no named lookup knows the word, the
  // result is false and the main chain is asked.
  if ((token->flags & token_flags::property_lookup) == 0) {
    return (token->flags & token_flags::skip_lookup) != 0;
  }
  // The property set may change while the readings are loaded; walk a copy.
  const std::set<std::string> properties = token->properties;
  // The set is sorted by name and the first chain with an answer wins: if "alpha" and "hashtag"
  // both know "#fun", the reading comes from "alpha".
  for (const std::string& property : properties) {
    auto chain = named.find(property);
    if (chain == named.end()) continue;
    const Outputs outputs = core::lookup_chain(chain->second, word);
    if (!outputs.empty()) {
      assign_afst_results_token_obj(token, outputs);
      return true;
    }
  }
  return false;
}

// May run twice for one token, from check_sentence_begin_candidate and again from
// check_property_lookup. Readings are cleared before new ones go in, so the second run does not
// double them. "abbrev" stays on the token even when the result is false.
bool set_abbrev_properties(Token* token, const NamedLookupChains& named) {
  const std::string word = token->literal;
  token->properties.insert("abbrev");
  auto chain = named.find("abbrev");
  if (chain != named.end()) {
    const Outputs outputs = core::lookup_chain(chain->second, word);
    if (!outputs.empty()) {
      token->readings.clear();
      token->properties.erase("nf");
      assign_afst_results_token_obj(token, outputs);
      return true;
    }
  }
  if (word.empty() || word.back() != '.') return false;
  const std::vector<UChar32> first = first_characters(word, 1);
  if (first.empty()) return false;
  const char* pos = u_isupper(first[0])   ? "Prop-Std"
                    : u_islower(first[0]) ? "Nn-Std"
                    : u_isdigit(first[0]) ? "Num-Std"
                                          : nullptr;
  // Any other first character, as in "#x.", gets no guess, and the readings stay as they were.
  if (pos == nullptr) return false;
  // The reading is made directly, not read as a lexicon output, so that a
  // "+" inside the word cannot cut it.
  token->readings.clear();
  token->readings.emplace_back(pos, word, 0.1);
  token->properties.insert("nf");
  return true;
}

bool check_sentence_begin_candidate(Blackboard& blackboard,
                                    AnnotationCollection& list, Token* token,
                                    Token* next) {
  const std::string word = token->literal;
  if (!starts_upper(next->literal) || word.empty() || word.back() != '.') {
    return false;
  }
  const core::MorphData* data = dictionary(blackboard);
  if (data == nullptr) return false;
  const NamedLookupChains& named = blackboard.named_lookups;

  Outputs outputs = data->lookup(next->literal);
  if (!outputs.empty()) {
    // A scratch token takes the readings, so the next word can be judged without being changed;
    // the walk looks it up later in its turn.
    Token scratch(next->begin, next->end, next->literal);
    assign_afst_results_token_obj(&scratch, outputs);
    if (has_property(scratch, "fam") || has_property(scratch, "giv")) {
      set_abbrev_properties(token, named);
      return false;
    }
  }

  std::string lower;
  if (!lower_initial(next->literal, lower)) return false;
  outputs = data->first(lower);
  // Nothing is decided for an unknown word. The token keeps abbreviation_range, so
  // check_property_lookup makes it an abbreviation afterwards.
  if (outputs.empty()) return false;
  Token scratch(next->begin, next->end, lower);
  assign_afst_results_token_obj(&scratch, outputs);
  if (!is_sentence_begin_candidate(&scratch)) {
    set_abbrev_properties(token, named);
    return false;
  }

  // The next word is a function word that starts a sentence.
  const std::string written = word;
  // The properties are rebuilt so that an old "nf" cannot affect the test below, where it must
  // come from this call alone.
  token->properties.clear();
  add_properties(token);
  set_abbrev_properties(token, named);
  // A guessed reading carries "nf" and fails here. If the "abbrev" lookup knows "etc.", the full
  // stop stays; if "etc." is merely guessed, the stop is split off.
  if (!token->readings.empty() && token->properties.count("nf") == 0) {
    token->flags |= token_flags::sentence_end | token_flags::readings_final;
    return true;
  }

  // Not a known abbreviation: the full stop is split off and ends the
  // sentence.
  token->literal = written.substr(0, written.size() - 1);
  // The offsets follow the split: "etc." at 0 to 4 becomes "etc" at 0 to 3 and "." at 3 to 4.
  token->end -= 1;
  token->properties.clear();
  token->readings.clear();
  // Without clearing these flags, check_property_lookup would treat the shortened word as an
  // abbreviation again or skip it, and the main lexicon would not be asked.
  token->flags &= ~(token_flags::abbreviation_range | token_flags::skip_lookup);
  auto* stop = new Token(token->end, token->end + 1, ".");
  stop->readings.emplace_back("Punct-Std", ".", 1.0);
  stop->flags |= token_flags::sentence_end | token_flags::readings_final;
  list.insert_before(next, stop);
  return false;
}

void append_afst_results_token_obj(Token* token, const Outputs& outputs,
                                   const LookupConditionInterface* condition) {
  if (outputs.empty()) return;
  // The action must come first: an overwriting condition drops the old readings and properties,
  // and would otherwise drop the new ones too.
  if (condition != nullptr) condition->action(token);
  add_properties(token);
  append_afst_results_token_obj(token, outputs);
}

}  // namespace kavero
}  // namespace zel
