#include "compiler/driver/stand_ins.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <utf8.h>

#include "compiler/parser/compile_result.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/line_counter.h"
#include "compiler/parser/source_parser.h"
#include "compiler/parser/substituted_text.h"
#include "compiler/parser/variables.h"

namespace zel {
namespace compiler {
namespace {

using ast::node::ResolveLocationResult;
using ast::node::Substitution;

// What may stand for a reference that did not resolve, in the order they
// are tried: a name reads as a concept in a rule, as an entry of a
// lexicon, as the name a rule makes and as text inside a literal, a stem
// or a pattern; a group takes a repetition after it; then a token, a
// literal (inside the brackets of a token), a number, an attribute and
// nothing.
const char* const kStandIns[] = {"Xx", "(<\"x\">)", "<\"x\">", "\"x\"", "1", "xx=\"x\"", ""};
constexpr std::size_t kStandInCount = sizeof kStandIns / sizeof kStandIns[0];

// The most parses of one source: each stand-in tried costs one.
constexpr int kMostParses = 48;

using Place = std::pair<int, int>;  // line, column

struct Statement {
  std::size_t begin = 0;  // byte offsets into the source as written
  std::size_t end = 0;    // past its ";", or the end of the text
  bool left_out = false;
};

struct Reference {
  std::size_t substitution = 0;  // in the substitution's list
  std::size_t statement = 0;
  Place place;  // of its "$"
  Place after;  // of the byte after it
  Place end;    // of its statement's ";", or of the text's end
  Place begin;  // of its statement's first byte
  std::size_t stand_in = 0;
  bool settled = false;  // its stand-in is chosen, or its statement left out
};

// Line and column of each offset of the text (in ascending order), counted
// as the parser counts places: from the first byte past a byte-order mark.
std::vector<Place> places_of(const std::string& text, const std::vector<std::size_t>& offsets) {
  std::vector<Place> places;
  places.reserve(offsets.size());
  LineCounter lines(text, {1, 1}, byte_order_mark_size(text));
  for (const std::size_t offset : offsets) places.push_back(lines.at(offset));
  return places;
}

Place place_of(const DiagnosticsInfo& info) { return {info.line, info.column}; }

class StandInParse {
 public:
  StandInParse(Blackboard& blackboard, const std::string& written,
               const ResolveLocationResult& resolved, const std::string& name)
      : blackboard_(blackboard), written_(written), resolved_(resolved), name_(name) {
    std::size_t begin = byte_order_mark_size(written);
    for (const std::size_t end : statement_ends(written)) {
      statements_.push_back({begin, end + 1, false});
      begin = end + 1;
    }
    statements_.push_back({begin, written.size(), false});
    // Each reference's place, the place after it and its statement's end.
    std::vector<std::size_t> offsets;
    for (const std::size_t index : resolved.unresolved) {
      const Substitution& substitution = resolved.substitutions[index];
      Reference reference;
      reference.substitution = index;
      reference.statement = statement_of(substitution.source_begin);
      references_.push_back(reference);
      offsets.push_back(substitution.source_begin);
    }
    for (const std::size_t index : resolved.unresolved) {
      offsets.push_back(resolved.substitutions[index].source_end);
    }
    // A statement's end is its ";", or the end of the text for a last
    // statement without one (where an error about its end stands).
    for (const Reference& reference : references_) {
      const Statement& statement = statements_[reference.statement];
      const bool closed = statement.end > statement.begin && written[statement.end - 1] == ';';
      offsets.push_back(closed ? statement.end - 1 : statement.end);
    }
    for (const Reference& reference : references_) {
      offsets.push_back(statements_[reference.statement].begin);
    }
    std::vector<std::size_t> order(offsets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    std::vector<std::size_t> sorted;
    for (const std::size_t i : order) sorted.push_back(offsets[i]);
    const std::vector<Place> places = places_of(written, sorted);
    const std::size_t count = references_.size();
    for (std::size_t i = 0; i < order.size(); ++i) {
      Reference& reference = references_[order[i] % count];
      const std::size_t kind = order[i] / count;
      (kind == 0   ? reference.place
       : kind == 1 ? reference.after
       : kind == 2 ? reference.end
                   : reference.begin) = places[i];
    }
  }

  void run() {
    const std::vector<DiagnosticsInfo> before = (*blackboard_.diagnostics)[name_];
    // The tries are not echoed; the parse that counts is.
    const Blackboard::ResultType result_type = blackboard_.result_type;
    blackboard_.result_type = Blackboard::json;
    int parses = 0;
    std::vector<DiagnosticsInfo> current = parse(before);
    ++parses;
    for (;;) {
      const std::size_t blamed = first_suspect(current).first;
      if (blamed == kNone) break;
      if (parses + static_cast<int>(kStandInCount) > kMostParses) {
        for (Reference& reference : references_) {
          if (!reference.settled) leave_out(reference.statement);
        }
        current = parse(before);
        break;
      }
      Reference& reference = references_[blamed];
      reference.settled = true;
      // The other stand-ins, until one leaves no error to blame on it.
      // Else the error is the source's own when a stand-in was read (its
      // first error stands past the reference's place) and what follows
      // is wrong whatever stands there: its error stands further on than
      // the byte after the reference, or another stand-in that was read
      // meets the same error.
      const std::size_t first = reference.stand_in;
      std::vector<std::vector<DiagnosticsInfo>> parses_of(kStandInCount);
      std::vector<const DiagnosticsInfo*> errors(kStandInCount, nullptr);
      parses_of[first] = std::move(current);
      errors[first] = first_blamed(parses_of[first], blamed);
      bool cleared = false;
      for (std::size_t next = first + 1; next < kStandInCount && !cleared; ++next) {
        reference.stand_in = next;
        parses_of[next] = parse(before);
        ++parses;
        errors[next] = first_blamed(parses_of[next], blamed);
        // A stand-in that reads may still fail its statement before the
        // reference, where the grammar reports a construct that fails
        // (nothing in "rule:{ ${x} }" fails at the "{"): it clears the
        // reference only when its statement holds no error at all.
        if (errors[next] == nullptr && !fails_before(parses_of[next], reference)) {
          current = std::move(parses_of[next]);
          cleared = true;
        }
      }
      if (cleared) continue;
      // Nothing is never read: what follows takes its place.
      const auto read = [&](std::size_t i) {
        return *kStandIns[i] != '\0' && errors[i] != nullptr &&
               place_of(*errors[i]) > reference.place;
      };
      std::size_t own = kNone;
      for (std::size_t i = first; i < kStandInCount && own == kNone; ++i) {
        if (!read(i)) continue;
        if (place_of(*errors[i]) > reference.after) own = i;
        for (std::size_t j = i + 1; j < kStandInCount && own == kNone; ++j) {
          if (read(j) && place_of(*errors[j]) == place_of(*errors[i]) &&
              errors[j]->message == errors[i]->message) {
            own = i;
          }
        }
      }
      if (own != kNone) {
        reference.stand_in = own;
        current = std::move(parses_of[own]);
        continue;
      }
      reference.stand_in = first;
      leave_out(reference.statement);
      current = parse(before);
      ++parses;
    }
    // The parse of what was chosen, echoed when diagnostics are.
    blackboard_.result_type = result_type;
    const std::vector<DiagnosticsInfo> added =
        result_type == Blackboard::console ? parse(before) : std::move(current);
    std::vector<DiagnosticsInfo>& list = (*blackboard_.diagnostics)[name_];
    list = before;
    bool dropped = false;
    for (const DiagnosticsInfo& info : added) {
      if (info.type != DiagnosticsInfo::error_marker) dropped = is_stand_in_warning(info);
      if (!dropped) list.push_back(info);
    }
    order_by_place(list);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t statement_of(std::size_t offset) const {
    const auto found = std::upper_bound(
        statements_.begin(), statements_.end(), offset,
        [](std::size_t at, const Statement& statement) { return at < statement.end; });
    return found == statements_.end() ? statements_.size() - 1
                                      : static_cast<std::size_t>(found - statements_.begin());
  }

  void leave_out(std::size_t statement) {
    statements_[statement].left_out = true;
    for (Reference& reference : references_) {
      if (reference.statement == statement) reference.settled = true;
    }
  }

  // The reference whose stand-in the error may come from: the last one
  // read at or before the error, when the error stands in its statement;
  // kNone otherwise.
  std::size_t reference_of(const DiagnosticsInfo& error) const {
    std::size_t found = kNone;
    for (std::size_t i = 0; i < references_.size(); ++i) {
      if (statements_[references_[i].statement].left_out) continue;
      if (references_[i].place > place_of(error)) break;
      found = i;
    }
    if (found == kNone || place_of(error) > references_[found].end) return kNone;
    return found;
  }

  // The first error (by place) that an unsettled reference's stand-in may
  // have caused, with that reference, or kNone.
  std::pair<std::size_t, Place> first_suspect(const std::vector<DiagnosticsInfo>& added) const {
    std::pair<std::size_t, Place> first{kNone, Place()};
    for (const DiagnosticsInfo& info : added) {
      if (info.type != DiagnosticsInfo::error) continue;
      const std::size_t reference = reference_of(info);
      if (reference == kNone || references_[reference].settled) continue;
      if (first.first == kNone || place_of(info) < first.second) {
        first = {reference, place_of(info)};
      }
    }
    return first;
  }

  // The first error (by place) blamed on the reference, or null.
  const DiagnosticsInfo* first_blamed(const std::vector<DiagnosticsInfo>& added,
                                      std::size_t reference) const {
    const DiagnosticsInfo* first = nullptr;
    for (const DiagnosticsInfo& info : added) {
      if (info.type != DiagnosticsInfo::error || reference_of(info) != reference) continue;
      if (first == nullptr || place_of(info) < place_of(*first)) first = &info;
    }
    return first;
  }

  // Whether the parse holds an error in the reference's statement before
  // the reference.
  static bool fails_before(const std::vector<DiagnosticsInfo>& added,
                           const Reference& reference) {
    for (const DiagnosticsInfo& info : added) {
      if (info.type == DiagnosticsInfo::error && !(place_of(info) < reference.begin) &&
          place_of(info) < reference.place) {
        return true;
      }
    }
    return false;
  }

  bool is_stand_in_warning(const DiagnosticsInfo& info) const {
    if (info.type != DiagnosticsInfo::warning) return false;
    for (const Reference& reference : references_) {
      if (!statements_[reference.statement].left_out && reference.place == place_of(info)) {
        return true;
      }
    }
    return false;
  }

  // The source with the stand-ins chosen and the statements left out made
  // blank (their line ends kept, so that every other place keeps its line
  // and column), and the substitutions that made it.
  std::string compose(std::vector<Substitution>& substitutions) const {
    std::string blanked = written_;
    for (const Statement& statement : statements_) {
      if (!statement.left_out) continue;
      for (std::size_t at = statement.begin; at < statement.end; ++at) {
        if (blanked[at] != '\n' && blanked[at] != '\r') blanked[at] = ' ';
      }
    }
    std::vector<const char*> stand_ins(resolved_.substitutions.size(), nullptr);
    for (const Reference& reference : references_) {
      stand_ins[reference.substitution] = kStandIns[reference.stand_in];
    }
    std::string text;
    text.reserve(resolved_.text.size() + 8 * references_.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < resolved_.substitutions.size(); ++i) {
      const Substitution& made = resolved_.substitutions[i];
      // A reference in a statement left out is blanked with it.
      if (statements_[statement_of(made.source_begin)].left_out) continue;
      text.append(blanked, copied, made.source_begin - copied);
      Substitution substitution;
      substitution.source_begin = made.source_begin;
      substitution.source_end = made.source_end;
      substitution.text_begin = text.size();
      if (stand_ins[i] != nullptr) {
        text += stand_ins[i];
      } else {
        text.append(resolved_.text, made.text_begin, made.text_end - made.text_begin);
      }
      substitution.text_end = text.size();
      substitutions.push_back(substitution);
      copied = made.source_end;
    }
    text.append(blanked, copied, std::string::npos);
    return text;
  }

  // Parses the source as composed now and returns what the parse reported
  // of it; the source's list is left as it was `before`. The parse starts
  // from an empty list: a syntax error is not reported at or before a
  // place that already holds one (reported_errors.h), and a reference's
  // own error stands at its place.
  std::vector<DiagnosticsInfo> parse(const std::vector<DiagnosticsInfo>& before) {
    std::vector<Substitution> substitutions;
    const std::string text = compose(substitutions);
    const SubstitutedText places(written_, text, std::move(substitutions));
    (*blackboard_.diagnostics)[name_].clear();
    try {
      parse_kavero_source(blackboard_, text, name_, blackboard_.options, &places);
    } catch (const utf8::not_enough_room& e) {
      compiler_error(std::string("Invalid utf8 kav file, (parser) ") + e.what(), -1, 0,
                     std::string(), 0);
    }
    std::vector<DiagnosticsInfo>& list = (*blackboard_.diagnostics)[name_];
    std::vector<DiagnosticsInfo> added = std::move(list);
    list = before;
    return added;
  }

  Blackboard& blackboard_;
  const std::string& written_;
  const ResolveLocationResult& resolved_;
  const std::string& name_;
  std::vector<Statement> statements_;
  std::vector<Reference> references_;  // in the order of their places
};

}  // namespace

void check_with_stand_ins(Blackboard& blackboard, const std::string& written,
                          const ResolveLocationResult& resolved, const std::string& name) {
  if (resolved.unresolved.empty()) return;
  StandInParse(blackboard, written, resolved, name).run();
}

}  // namespace compiler
}  // namespace zel
