#include "compiler/backend/input_stream.h"

#include "base/attribute_string.h"
#include "base/normalize.h"
#include "base/string_util.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/lexicon_entry_text.h"
#include "compiler/parser/syntax_tree_visitor.h"

namespace zel {
namespace compiler {
namespace input_stream {

namespace {

constexpr std::int64_t kNormalizedCode = 0x80;

text_stream_type lexicon_stream(const ast::node::Lexicon& lexicon) {
  return get_stream_type(get_attribute(lexicon.attributes, "input"));
}

// Where the entry stands: its place, or its line when it has none.
ast::node::Place entry_place(const ast::node::LexiconEntry& entry) {
  if (entry.place.line != 0) return entry.place;
  return {static_cast<std::int32_t>(entry.position.line()), 0};
}

// Whether a word of the normalised entry is a lone "-" or "_": the
// normalised text of a document leaves such tokens out, so the entry
// never matches.
bool keeps_lone_dash(const std::string& normalized) {
  for (const std::string& word : string::split_vector(normalized, ' ', true)) {
    if (word == "-" || word == "_") return true;
  }
  return false;
}

// Works out the new form of every entry of a lexicon that reads a
// normalised, component or head stream.
class InputStreamVistor : public ast::Visitor<InputStreamVistor> {
 public:
  using ast::Visitor<InputStreamVistor>::operator();

  void operator()(ast::node::Lexicon& lexicon) {
    type_ = lexicon_stream(lexicon);
    rewrite_ = to_normalize_casing(type_) || to_lower_casing(type_);
    if (!rewrite_) return;
    for (ast::node::LexiconEntry& entry : lexicon.entries) {
      // The passes over the sources visit the same tree: an entry that has
      // its form already was worked out, and warned, the first time.
      if (entry.normalized || is_raw_lexicon_entry(entry.text)) continue;
      std::string normalized;
      if (to_normalize_casing(type_)) {
        int code = 0;
        normalized = string::cleanup_normalized_entry(entry.text, code);
        if (code == 1) {
          const ast::node::Place place = entry_place(entry);
          compiler_warning_different_normalization(entry.text, normalized, place.line,
                                                   place.column);
        }
      } else {
        normalized = string::lowercase_word(entry.text);
      }
      entry.normalized = std::move(normalized);
    }
  }
  // Rules are not looked into.
  void operator()(ast::node::Rule&) {}

 private:
  bool rewrite_ = false;
  text_stream_type type_ = no_stream;
};

// Copies the stored forms over the entry texts.
class ApplyNormalization : public ast::Visitor<ApplyNormalization> {
 public:
  using ast::Visitor<ApplyNormalization>::operator();

  void operator()(ast::node::Lexicon& lexicon) {
    const text_stream_type type = lexicon_stream(lexicon);
    if (!to_normalize_casing(type) && !to_lower_casing(type)) return;
    for (ast::node::LexiconEntry& entry : lexicon.entries) {
      if (entry.normalized) entry.text = *entry.normalized;
    }
  }
  void operator()(ast::node::Rule&) {}
};

// The builder contract hands the tree over as const; the entries are the
// driver's own mutable tree (see DomainBuilderInterface::collect).
ast::node::Root& writable(const ast::node::Root& root) { return const_cast<ast::node::Root&>(root); }

}  // namespace

bool to_normalize_casing(const text_stream_type& type) {
  return type == normalized_literal_stream || type == normalized_stem_stream;
}

bool to_lower_casing(const text_stream_type& type) {
  return type == component_stream || type == head_stream;
}

void compiler_warning_different_normalization(const std::string& entry,
                                              const std::string& normalized, int line,
                                              int column) {
  std::string effect;
  if (keeps_lone_dash(normalized)) {
    std::string without;
    for (const std::string& word : string::split_vector(normalized, ' ', true)) {
      if (word == "-" || word == "_") continue;
      without += (without.empty() ? "" : " ") + word;
    }
    effect = ": it never matches, as the normalised text of a document leaves out every '-' "
             "and '_' that stands between blanks" +
             (without.empty() ? std::string() : "; write it as '" + without + "'");
  } else {
    effect = ": it matches the text as written, as the normalised text of a document leaves "
             "out every '-' and '_' that stands between blanks";
  }
  compiler_warning("lexicon entry '" + entry + "' has been normalized to '" + normalized + "'" +
                       effect,
                   line, column, kNormalizedCode);
}

void visit(Blackboard& /*blackboard*/, const ast::node::Root& root) {
  InputStreamVistor visitor;
  visitor(writable(root));
}

void apply(Blackboard& /*blackboard*/, const ast::node::Root& root) {
  ApplyNormalization visitor;
  visitor(writable(root));
}

}  // namespace input_stream
}  // namespace compiler
}  // namespace zel
