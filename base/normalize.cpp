/*
 * Maps UTF-8 text one code point at a time: a text is decoded, each code point becomes one or more
 * others, and the result is encoded again. The word functions and the two normalising traits share
 * normalize_code_point, so a word and a text stream fold alike. Both depend on the decomposer
 * handle, set once during static initialisation and then only read; when it is null, normalising
 * shrinks to plain case mapping. Camel-casing has its own loop because its result depends on the
 * code points before.
 */
#include "base/normalize.h"

#include <iostream>
#include <iterator>

#include <unicode/uchar.h>
#include <utf8.h>

#include "base/logging.h"
#include "base/string_util.h"
#include "base/unicode.h"

namespace zel {
namespace string {
namespace {

// Longest decomposition the normalising traits accept, in UTF-16 units.
constexpr int32_t kDecompositionCapacity = 8;

// ICU's simple mappings give one code point for one, whatever the locale or the neighbouring
// letters: upper leaves U+00DF as it is instead of giving "SS".
uint32_t lower(uint32_t c) { return static_cast<uint32_t>(u_tolower(static_cast<UChar32>(c))); }
uint32_t upper(uint32_t c) { return static_cast<uint32_t>(u_toupper(static_cast<UChar32>(c))); }
bool is_lower(uint32_t c) { return u_islower(static_cast<UChar32>(c)); }
bool is_upper(uint32_t c) { return u_isupper(static_cast<UChar32>(c)); }

void append(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    utf8::append(c, std::back_inserter(out));
  }
}

// The mapping behind both normalising traits; `emit` receives the code
// points in order.
template <typename Emit>
void normalize_code_point(uint32_t c, bool to_lower_case, Emit&& emit) {
  // ASCII has no decomposition, so it skips the ICU call. Without a decomposer, zel_convert is not
  // consulted either.
  if (c <= 0x7F || decomposer == nullptr) {
    emit(to_lower_case ? lower(c) : c);
    return;
  }
  UChar units[kDecompositionCapacity];
  UErrorCode status = U_ZERO_ERROR;
  int32_t const length = unorm2_getDecomposition(decomposer, static_cast<UChar32>(c), units,
                                                 kDecompositionCapacity, &status);
  // A decomposition of exactly 8 units still passes: ICU then reports only a missing terminator,
  // which is a warning, and the code below goes by length.
  if (U_FAILURE(status)) {
    // Longer than the buffer (U+FDFA, say): the word keeps a gap.
    emit(0x20);
    return;
  }
  // A negative length means that there is no decomposition. U+0142 then gives "l" from the table,
  // while U+00D8, which is not in it, gives U+00F8 when lower-casing.
  if (length <= 0) {
    auto const folded = zel_convert.find(c);
    if (folded != zel_convert.end()) {
      emit(folded->second);
    } else {
      emit(to_lower_case ? lower(c) : c);
    }
    return;
  }
  uint32_t const first = units[0];
  // Surrogates lie above this bound, so half a pair is never emitted, which utf8::append would
  // reject. The code point itself is kept, its case unchanged.
  if (first > 0x7FFE) {
    emit(c);
    return;
  }
  if (!to_lower_case) {
    emit(first);
    return;
  }
  emit(lower(first));
  // U+FB01 gives "f" and "i"; U+00C9 decomposes to 0045 0301 and stops at the accent, giving "e".
  // The first unit has already been emitted whatever its value, so Cyrillic letters survive.
  for (int32_t i = 1; i < length && units[i] <= 0x7E; ++i) emit(lower(units[i]));
}

// The map appends to the output itself, so one code point may become several. The reserved size is
// only an estimate.
template <typename Map>
std::string map_code_points(std::string_view text, Map&& map) {
  std::string out;
  out.reserve(text.size());
  char const* it = text.data();
  char const* end = it + text.size();
  while (it != end) map(out, utf8::next(it, end));
  return out;
}

std::string camel_case(std::string_view text, char separator, bool keep_mixed_case) {
  std::string out;
  bool word_start = true;
  // Set, for URIs, once a word has shown a code point that is not upper
  // case: the rest of the word is then kept as written.
  bool keep_rest = false;
  char const* it = text.data();
  char const* end = it + text.size();
  while (it != end) {
    uint32_t const c = utf8::next(it, end);
    if (word_start) {
      append(out, is_lower(c) ? upper(c) : c);
      word_start = false;
      // This tests the letter as written, not as emitted: for URIs "iPhone" gives "IPhone", where
      // the plain form gives "Iphone".
      keep_rest = keep_mixed_case && !is_upper(c);
      continue;
    }
    if (c == ' ' || c == '-') {
      if (separator != '\0') out.push_back(separator);
      word_start = true;
      continue;
    }
    if (c == '.') {
      out.push_back('.');
      word_start = true;
      continue;
    }
    if (keep_rest) {
      append(out, c);
    } else if (is_upper(c)) {
      append(out, lower(c));
    } else {
      append(out, c);
      keep_rest = keep_mixed_case;
    }
  }
  return out;
}

using ClassPredicate = UBool (*)(UChar32);

// Built on the first call and constant from then on, so threads may look names up together. Names
// are matched with their case.
std::map<std::string, ClassPredicate> const& named_classes() {
  static std::map<std::string, ClassPredicate> const classes{
      {"lower", &u_islower}, {"upper", &u_isupper}, {"digit", &u_isdigit},
      {"xdigit", &u_isxdigit}, {"alnum", &u_isalnum}, {"alpha", &u_isalpha},
      {"punct", &u_ispunct}, {"title", &u_istitle},
  };
  return classes;
}

// A list class: characters and inclusive ranges "d-e", escapes resolved.
bool in_character_list(uint32_t c, char const* it, char const* end) {
  while (it != end) {
    uint32_t const first = unicode::next_parse(it, end, unicode::no_special_chars);
    if (it == end) return c == first;
    // Peeking at one byte is enough, as "-" never occurs inside a multi-byte UTF-8 sequence. A
    // hyphen that opens the list is read as an item above; a reversed range such as "z-a" matches
    // nothing.
    if (*it == '-') {
      ++it;
      if (it == end) return false;
      uint32_t const last = unicode::next_parse(it, end, unicode::no_special_chars);
      if (first <= c && c <= last) return true;
    } else if (c == first) {
      return true;
    }
  }
  return false;
}

}  // namespace

// ICU owns the instance, so it must not be freed.
UNormalizer2 const* init_decomposer() {
  UErrorCode status = U_ZERO_ERROR;
  UNormalizer2 const* instance = unorm2_getNFKDInstance(&status);
  if (U_FAILURE(status)) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
      os << "Could not init unorm2_getNFKDInstance " << "0x" << std::hex << status << std::dec;
    });
  }
  // Users of the handle test only for null, so a failure must not let another value through.
  return U_FAILURE(status) ? nullptr : instance;
}

icu::Normalizer2 const* init_composer() {
  UErrorCode status = U_ZERO_ERROR;
  icu::Normalizer2 const* instance = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelError, [&](std::ostream& os) {
      os << "Could not init unorm2_getNFKCInstance " << "0x" << std::hex << status << std::dec;
    });
  }
  return U_FAILURE(status) ? nullptr : instance;
}

icu::Normalizer2 const* get_composer() { return composer; }

bool is_decomposed(UChar unit) { return unit >= 0x0300 && unit <= 0x036F; }

// Going by UTF-16 unit is enough, because surrogates fall outside the range of marks. A
// precomposed letter such as U+00E9 does not count.
bool is_decomposed(icu::UnicodeString const& text) {
  for (int32_t i = 0; i < text.length(); ++i) {
    if (is_decomposed(text.charAt(i))) return true;
  }
  return false;
}

icu::UnicodeString compose(icu::UnicodeString const& text) {
  return detail::compose_with(composer, text);
}

namespace detail {

icu::UnicodeString compose_with(icu::Normalizer2 const* normalizer, icu::UnicodeString const& text) {
  // Callers go on with the text they get back, so a missing normaliser or
  // an ICU failure leaves it as it was rather than empty.
  if (normalizer == nullptr) return text;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString composed = normalizer->normalize(text, status);
  if (U_FAILURE(status)) return text;
  return composed;
}

}  // namespace detail

std::vector<uint32_t> ToLowerCharTraits::convert(uint32_t c) { return {lower(c)}; }

// With case kept, each path emits exactly one code point, so the vector has one element.
std::vector<uint32_t> NormalizeCharTraits::convert(uint32_t c) {
  std::vector<uint32_t> result;
  normalize_code_point(c, false, [&](uint32_t d) { result.push_back(d); });
  return result;
}

std::vector<uint32_t> NormalizeToLowerCharTraits::convert(uint32_t c) {
  std::vector<uint32_t> result;
  normalize_code_point(c, true, [&](uint32_t d) { result.push_back(d); });
  return result;
}

std::string to_lower(std::string_view text) {
  return map_code_points(text, [](std::string& out, uint32_t c) { append(out, lower(c)); });
}

// Follows any change to ToLowerCharTraits, which to_lower, calling lower directly, would not.
std::string lowercase_word(std::string_view text) {
  return map_code_points(text, [](std::string& out, uint32_t c) {
    for (uint32_t d : ToLowerCharTraits::convert(c)) append(out, d);
  });
}

// Must agree with NormalizeToLowerCharTraits; it calls the shared mapping directly and so needs no
// vector per code point.
std::string normalize_word(std::string_view text) {
  return map_code_points(text, [](std::string& out, uint32_t c) {
    normalize_code_point(c, true, [&](uint32_t d) { append(out, d); });
  });
}

std::string normalize_word_keep_case(std::string_view text) {
  return map_code_points(text, [](std::string& out, uint32_t c) {
    normalize_code_point(c, false, [&](uint32_t d) { append(out, d); });
  });
}

std::string cleanup_normalized_entry(std::string const& entry, int& status) {
  std::string normalized = normalize_word(entry);
  // The normalised text of a document leaves out every word that is a lone
  // "-" or "_", wherever it stands: so does the entry, that it may meet it.
  std::string kept;
  bool dropped = false;
  for (std::string const& word : split_vector(normalized, ' ', true)) {
    if (word == "-" || word == "_") {
      dropped = true;
      continue;
    }
    kept += (kept.empty() ? "" : " ") + word;
  }
  // "Foo - Bar" normalises to "foo - bar" and returns "foo bar" with status 1, which takes
  // precedence over 2.
  if (dropped) {
    status = 1;
    // An entry of nothing else is kept as it is: it never matches.
    return kept.empty() ? normalized : kept;
  }
  // "Café" gives "cafe" and status 2; "Jean-Luc" gives "jean-luc" and leaves status alone.
  if (normalized.find_first_of("-_") == std::string::npos && normalized != entry) status = 2;
  return normalized;
}

bool starts_with_lowercase(std::string_view text) {
  // Decoding an empty range would throw.
  if (text.empty()) return false;
  char const* it = text.data();
  return is_lower(utf8::next(it, it + text.size()));
}

bool lower_initial_cap_word(std::string_view word, std::string& out) {
  char const* it = word.data();
  char const* end = it + word.size();
  uint32_t const first = utf8::next(it, end);
  if (!is_upper(first)) return false;
  // Built apart from `out`, so `word` may be a view into it. Only the first code point is decoded;
  // the rest is copied as bytes: "IBM" gives "iBM".
  std::string result;
  append(result, lower(first));
  result.append(it, end);
  out = std::move(result);
  return true;
}

std::string camel_case_word(std::string_view text, char separator) {
  return camel_case(text, separator, false);
}

std::string uri_camel_case_word(std::string_view text, char separator) {
  return camel_case(text, separator, true);
}

// Normalising comes first so that a no-break space, which decomposes to a plain one, also ends a
// word.
std::string make_uri(std::string_view text) {
  return uri_camel_case_word(normalize_word_keep_case(text), '\0');
}

std::string cleanup_input(std::string_view text) {
  return map_code_points(text, [](std::string& out, uint32_t c) {
    // The table has no ASCII keys, so the lookup is skipped for them; an ASCII key added there
    // would have no effect here.
    if (c >= 0x80) {
      auto const replacement = zel_input_converter.find(c);
      if (replacement != zel_input_converter.end()) c = replacement->second;
    }
    append(out, c);
  });
}

std::string cleanup_input_data(std::string_view text) {
  return map_code_points(text, [](std::string& out, uint32_t c) {
    append(out, c == 0x2018 || c == 0x2019 ? 0x27 : c);
  });
}

bool check_character_class(uint32_t c, std::string const& class_text) {
  std::size_t const size = class_text.size();
  // Beyond 4 bytes, a list text has at least one byte between its marks, so reading *begin below
  // stays inside it.
  if (size <= 4 || class_text.front() != ':' || class_text.back() != ':') return false;
  if (class_text[1] == '#') {
    // ":#" items "#:"; the byte before the closing colon is not read. A
    // raw "^" first negates (the compiler writes a member "^" as \x5E).
    char const* begin = class_text.data() + 2;
    bool const negated = *begin == '^';
    if (negated) ++begin;
    // The comparison flips the result when negated: with ":#^a-c#:", "b" is in the list and fails,
    // "x" is not and matches. An empty negated list matches everything.
    return in_character_list(c, begin, class_text.data() + size - 2) != negated;
  }
  // Strips both colons: ":digit:" has 7 bytes, so 5 are taken from index 1. An unknown name
  // matches nothing.
  auto const named = named_classes().find(class_text.substr(1, size - 2));
  if (named == named_classes().end()) return false;
  return named->second(static_cast<UChar32>(c));
}

}  // namespace string
}  // namespace zel
