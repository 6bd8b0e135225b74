/*
 * Sorts 32-bit labels by the bits of their top byte and turns kinds into text for logs and
 * diagnostics. The predicates share one shift and test invalid_id first, because its top byte,
 * 0xFF, would pass the mask tests. The two functions that write text take the whole 32-bit value,
 * not the shifted byte.
 */
#include "matcher/rule_labels.h"

#include <ios>
#include <ostream>

#include "base/logging.h"

namespace zel {
namespace kavero {
namespace matcher {
namespace {

// The unsigned shift fills with zeros, so CAPEND | 1, 0x70000001, gives exactly 0x70.
unsigned int kind_byte(unsigned int label) { return label >> 24; }

}  // namespace

void report_invalid_kind(unsigned int kind) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelError, [kind](std::ostream& os) {
    os << "[Rule] invalid id_type: " << std::hex << kind;
  });
}

bool is_concept_begin(const unsigned int& label) {
  return label != invalid_id && (kind_byte(label) & 0x30u) == 0x30u;
}

bool is_capture_group(const unsigned int& label) {
  if (label == invalid_id) return false;
  const unsigned int kind = kind_byte(label);
  // Both mask bits must be set: PROP's 0xA0 leaves 0x20 and fails, CAPEND's 0x70 leaves 0x60 and
  // passes.
  return (kind & 0x60u) == 0x60u || kind == 0;
}

bool is_capture_group_begin(const unsigned int& label) {
  // Equality, since the 0x60 mask would admit CAPEND too.
  return label != invalid_id && kind_byte(label) == 0x60u;
}

bool is_capture_group_end(const unsigned int& label) {
  return label != invalid_id && kind_byte(label) == 0x70u;
}

bool is_submatcher(const unsigned int& label) {
  return label != invalid_id && (kind_byte(label) & 0xB0u) == 0xB0u;
}

namespace forward {

void print_type_string(std::ostream& out, unsigned int kind) {
  switch (kind) {
    case LABLE: out << "LABLE"; return;
    case TK: out << "TK"; return;
    case CNCPT: out << "CNCPT"; return;
    case CNCPT_BEG: out << "CNCPT_BEG"; return;
    case CNCPT_END: out << "CNCPT_END"; return;
    case ATT: out << "ATT"; return;
    case CAPBEG: out << "CAPBEG"; return;
    case CAPEND: out << "CAPEND"; return;
    case SHRTMATCH: out << "SHRTMATCH"; return;
    case ANYTK: out << "ANYTK"; return;
    case PROP: out << "PROP"; return;
    case NEGATION: out << "NEGATION"; return;
    case KAV_NEGATION_END: out << "KAV_NEGATION_END"; return;
    case NEARER_MEMBER: out << "NEARER_MEMBER"; return;
    default:
      out << "NEED MAPPING:x" << std::hex << kind;
  }
}

}  // namespace forward
}  // namespace matcher
}  // namespace kavero
}  // namespace zel
