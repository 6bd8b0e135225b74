// Identifier numbering: rules match numbers, not names. Every distinct
// token pattern, concept name and capture name of a domain gets a number
// from its map of the result store (token_ids, concept_ids, capture_ids;
// each numbers its own keys 1, 2, ... in order of first registration):
//   token:   its identity text (compiler/parser/rule_printer.h make_id),
//            which tells apart items of every kind, heads and lone
//            properties included;
//   concept: its name;
//   capture: its annotation name, numbered in the capture map and in the
//            concept map; rules carry the concept id.
//
// A token pattern whose entry the token encoder does not hold adds it: a
// new pattern, or one whose entry an earlier build left out when no source
// used the token any more (write_token_encoder). An entry is one path of
// labels, each on the input side with "eps" on the output side, in this
// order whatever the order of the items in the source:
//   U+EF09 + char(min) [+ char(max)]        length(min[,max])
//   U+EF01 pattern U+EF07                   literal
//   U+EF02 pattern U+EF07                   stem
//   U+EF08 + char(root bit >> 16)           part of speech naming a root
//   U+EF03 pattern U+EF07                   any other part of speech
//   U+EF04 + property                       each property, in byte order
//   U+EF06 pattern U+EF07                   head
//   U+EF05 pattern U+EF07                   each component, in byte order
//   U+EF00 + id in decimal                  the token's id
// A pattern is the item's text in the builder's formatted-text syntax
// (core-afst/formatted_string.h). A token without items (an any-token) gets
// an id and no entry.

#ifndef KAVERO_COMPILER_BACKEND_ID_NUMBERING_H_
#define KAVERO_COMPILER_BACKEND_ID_NUMBERING_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "compiler/parser/syntax_tree.h"
#include "compiler/parser/syntax_tree_visitor.h"
#include "core-afst/builder.h"
#include "core-afst/network_budget.h"

namespace zel {
namespace compiler {

class ResultStore;

// Appends the arc U+EF00 + id in decimal : "eps".
void push_id(const std::shared_ptr<afst::Builder>& builder, uint64_t id);

// Adds the token's entry (see above) to the encoder as one more optimised
// network of its root level and returns true; nothing, and false, for an
// any-token. Errors of the formatted-text syntax pass to the caller.
bool add_token_encoder_entry(const std::shared_ptr<afst::Builder>& builder, uint64_t id,
                             const ast::node::RuleToken& token);
// Unites the networks of the encoder's root level (the earlier build's
// encoder and the entries added since) into one, once for a whole build:
// uniting at every new token copied the growing encoder each time, which
// made a build grow with the square of its tokens. The united network is
// the one the builder optimises and writes next.
void unite_token_encoder(const std::shared_ptr<afst::Builder>& builder);
// Unites the networks of the encoder's root level, optimises the result
// and writes it with both symbol tables, as Builder::write writes a
// network; the builder's current network becomes the one written. With
// `stored_networks` 1 the first network is the earlier build's encoder,
// read back, and the others the entries added since (ids the earlier
// encoder does not hold).
//
// With `kept` (the ids of the tokens the domain's sources use now, in an
// incremental build) the earlier build's encoder keeps only the entries of
// those ids: an entry's last label is its id, so the others are cut off
// there and the states left with no way to the end go, and the encoder is
// minimised again. Whatever the build, the tables written hold only the
// labels the encoder's arcs use. An encoder built over the earlier one is
// thus the network of the entries of the sources as they are, as a whole
// build of them gives it (up to the numbering of the tokens): it does not
// keep what every earlier build added. Returns false, writing nothing,
// when no entry is left (a whole build of such sources writes no
// encoder).
//
// Every arc of the encoder writes epsilon, so the entries are optimised as
// the acceptor of their input labels (the transducer library optimises a
// transducer through string weights, which took a second for the 20,000
// tokens of a domain), and the added entries go into the earlier encoder
// along their own paths only (see merged_encoder in the source): a build
// that adds a token costs what the new entries cost and one copy of the
// encoder, not an optimisation of it all. Either way the network is the
// minimal one of the united networks' paths (the one Builder::write gives,
// up to the numbering of its states), and its states are numbered in the
// order a breadth-first walk from the start meets them: an incremental
// build writes the bytes a whole build of the same entries writes, when
// the two number the labels alike. A network with an arc that writes
// something is united and written by the builder. Raises "Could not save
// to stream." when writing fails.
//
// Entries small alone may unite into a network whose deterministic form is
// the product of theirs (cycles of coprime lengths), and so may the
// entries added with the earlier build's encoder: the union, and its
// merge into the earlier encoder, are determinised within one network
// budget (core-afst/network_budget.h). Past it the union of the entries
// raises EncoderTooLarge, naming the entry whose addition takes the union
// of the entries before it past the budget (finding it takes a union
// within the budget for each halving of the entries); a union with the
// earlier encoder raises afst::NetworkTooLarge as it is: the halving would
// name an entry of the union with that encoder, which is not what a whole
// build of the sources refuses, and the caller builds the domain fully.
bool write_token_encoder(const std::shared_ptr<afst::Builder>& builder, size_t stored_networks,
                         std::ostream& out, const std::set<uint64_t>* kept = nullptr);

// The id of an entry's last label (U+EF00 and the id in decimal); nothing
// for any other label.
std::optional<uint64_t> token_encoder_entry_id(const std::string& label);
// The ids of the entries the encoder's network holds, its labels read in
// `symbols`.
std::set<uint64_t> token_encoder_entry_ids(const fst::StdVectorFst& network,
                                           const fst::SymbolTable& symbols);

// The union of the encoder's entries passed the network budget.
class EncoderTooLarge : public afst::NetworkTooLarge {
 public:
  EncoderTooLarge(const afst::NetworkTooLarge& refusal, size_t entry, size_t before)
      : afst::NetworkTooLarge(refusal), entry_(entry), before_(before) {}

  // The network of the encoder's root level (counted from 0) whose addition
  // takes the union past the budget.
  size_t entry() const { return entry_; }
  // How many networks were united before it.
  size_t before() const { return before_; }

 private:
  size_t entry_;
  size_t before_;
};

// Registers the rule's own capture and every capture, token and concept
// reference of its body, parents before children.
void collect_ids(ResultStore& store, ast::node::Rule& rule);
// Writes the ids of the registered nodes into the rule.
void assign_ids(ResultStore& store, ast::node::Rule& rule);

namespace collect_concept_and_captures {

// The ids of a rule body's captures and of its concept references.
class Collector : public ast::Visitor<Collector, true> {
 public:
  using Visitor<Collector, true>::operator();
  void operator()(const ast::node::RuleCapture& capture);
  void operator()(const ast::node::RuleConcept& rule_concept);

  std::set<uint32_t> captures;
  std::set<uint32_t> groups;
};

// The ids in ascending order joined by ",".
void stream_it(std::ostream& out, const std::set<uint32_t>& ids);
// "captures=" ids ";groups=" ids ";", e.g. "captures=3,12;groups=5;".
void stream_it(std::ostream& out, const Collector& collector);

}  // namespace collect_concept_and_captures
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_BACKEND_ID_NUMBERING_H_
