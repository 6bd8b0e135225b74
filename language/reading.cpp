#include "language/reading.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "analysis/annotation.h"
#include "language/pos_table.h"

namespace zel {
namespace kavero {

namespace {

// Whether the tag is the name table's entry of a name that is no tag (id
// 0), which a reading holds, rather than the tag table's.
bool is_name_entry(const NameEntry* tag) {
  return tag != nullptr && tag->second == 0;
}

}  // namespace

MorphData::MorphData(const std::string& pos, std::string_view s, double w, NameLife life)
    : stem(s), weight(w) {
  set_pos(pos, life);
}

MorphData::MorphData(const MorphData& other)
    : stem(other.stem),
      properties(other.properties),
      components(other.components),
      weight(other.weight),
      tag_(other.tag_) {
  if (is_name_entry(tag_)) hold_name_again(tag_);
}

// The moved-from reading keeps its tag too, and lets go of it when it goes.
MorphData::MorphData(MorphData&& other) noexcept
    : stem(std::move(other.stem)),
      properties(std::move(other.properties)),
      components(std::move(other.components)),
      weight(other.weight),
      tag_(other.tag_) {
  if (is_name_entry(tag_)) hold_name_again(tag_);
}

// Through a copy: `other` may be one of this reading's own components.
MorphData& MorphData::operator=(const MorphData& other) {
  if (this != &other) *this = MorphData(other);
  return *this;
}

MorphData& MorphData::operator=(MorphData&& other) noexcept {
  stem = std::move(other.stem);
  properties = std::move(other.properties);
  components = std::move(other.components);
  weight = other.weight;
  std::swap(tag_, other.tag_);
  return *this;
}

MorphData::~MorphData() {
  if (is_name_entry(tag_)) release_name(tag_);
}

void MorphData::set_pos(const std::string& pos, NameLife life) {
  const TagEntry* tag = language::pos_table::entry(pos);
  replace_tag(tag != nullptr ? tag : intern_name(pos, life));
}

void MorphData::replace_tag(const TagEntry* tag) {
  const TagEntry* old = tag_;
  tag_ = tag;
  if (is_name_entry(old)) release_name(old);
}

namespace {

constexpr uint32_t kNounRoot = 0x200000;

// As views, compared inline: asked of every reading of many tokens.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Whether `test` holds for some reading, or, with `components`, for some
// component of some reading.
template <typename Test>
bool any_reading(const Token* token, bool components, const Test& test) {
  for (const MorphData& reading : token->readings) {
    if (test(reading)) return true;
    if (components &&
        std::any_of(reading.components.begin(), reading.components.end(),
                    test)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool has_pos(const Token* token, const unsigned& root) {
  return any_reading(token, false, [&](const MorphData& r) {
    return root_of(r.pos_id()) == root;
  });
}

bool has_pos_components(const Token* token, const unsigned& root) {
  return any_reading(token, true, [&](const MorphData& r) {
    return root_of(r.pos_id()) == root;
  });
}

bool has_pos(const Token* token, const std::string& prefix) {
  return any_reading(token, false, [&](const MorphData& r) {
    return starts_with(r.pos(), prefix);
  });
}

bool has_pos_components(const Token* token, const std::string& prefix) {
  return any_reading(token, true, [&](const MorphData& r) {
    return starts_with(r.pos(), prefix);
  });
}

bool is_punctuation(const Token* token) { return has_pos(token, "Punct"); }

bool is_open_quote(const Annotation* annotation) {
  const Token* token = annotation_cast<Token>(annotation);
  return token != nullptr &&
         any_reading(token, false, [](const MorphData& r) {
           return r.pos() == "Punct-Quote" || r.pos() == "Punct-Open";
         });
}

bool is_sentence_begin_candidate(const Token* token) {
  bool answer = false;
  for (const MorphData& reading : token->readings) {
    switch (root_of(reading.pos_id())) {
      case kNounRoot:
        return false;
      case 0x20000:     // Adv
      case 0x40000:     // Aux
      case 0x80000:     // Conj
      case 0x100000:    // Det
      case 0x800000:    // Part
      case 0x1000000:   // Prep
      case 0x2000000:   // Pron
      case 0x10000000:  // V
        answer = true;
        break;
      default:
        break;
    }
  }
  return answer;
}

bool has_property(const Token& token, const std::string& property) {
  if (token.properties.count(property) != 0) return true;
  return any_reading(&token, false, [&](const MorphData& r) {
    return std::find(r.properties.begin(), r.properties.end(), property) !=
           r.properties.end();
  });
}

bool has_token_property(const Token* token, const std::string& property) {
  return has_property(*token, property);
}

void remove_pos_with_morpho_syntax(Token* token, const std::string& property) {
  token->readings.remove_if([&](const MorphData& r) {
    return std::find(r.properties.begin(), r.properties.end(), property) !=
           r.properties.end();
  });
}

}  // namespace kavero
}  // namespace zel
