// The candidate rules of one sentence: the pool of a collection's rules
// that have not run on the sentence yet, and the lists of rules taken out
// of it for one pass.
//
// The driver gives every sentence a pool of the collection's rules. Each
// pass takes out of it the rules whose pre-test (RuleInterface::is_candidate)
// the sentence passes now, in collection order: of a plain collection only
// those, so a rule that is no candidate yet is tested again in the next
// pass, after rules have added concepts; of a priority group every rule,
// so a priority group runs in the first pass only. Either way a rule runs
// at most once per sentence and collection.
//
// A pool made over a collection does not list the collection's rules one
// by one (a domain may hold thousands of rules, and a sentence gets a pool
// for every collection): it holds every rule of the collection that has not
// left it, and takes its candidates through the collection's candidate
// index (candidate_index.h), which names the few rules the sentence's ids
// can make candidates. Rules put into the list itself are held as well, and
// are tested one by one. A candidate list is a plain list.

#ifndef KAVERO_MATCHER_RULE_CANDIDATES_H_
#define KAVERO_MATCHER_RULE_CANDIDATES_H_

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "analysis/annotation.h"
#include "base/spare_blocks.h"
#include "matcher/candidate_index.h"
#include "matcher/rule_interface.h"

namespace zel {
namespace kavero {

class RuleCollectionBase;

// The list's nodes come from the thread's spare blocks: a run makes and
// drops a list of candidates for every sentence and collection.
class RuleCandidateCollectionBase
    : public std::list<RuleInterface*, SpareAllocator<RuleInterface*>> {
 public:
  // 0 plain, 1 priority group; lists of other kinds are run by nobody.
  explicit RuleCandidateCollectionBase(uint32_t kind = 0);
  // A pool of every rule of the index's collection, of the given kind.
  RuleCandidateCollectionBase(uint32_t kind, std::shared_ptr<const CandidateIndex> index);
  RuleCandidateCollectionBase(const RuleCandidateCollectionBase&);
  RuleCandidateCollectionBase(RuleCandidateCollectionBase&&) noexcept;
  RuleCandidateCollectionBase& operator=(const RuleCandidateCollectionBase&);
  RuleCandidateCollectionBase& operator=(RuleCandidateCollectionBase&&) noexcept;
  virtual ~RuleCandidateCollectionBase();

  // The rules to run on the sentence in this pass. The base takes none: an
  // empty list of kind 0.
  virtual RuleCandidateCollectionBase get_candidates(const Sentence* sentence);

  // For each rule of `other`, removes from this pool the first rule it
  // holds with the same id(): the collection's rules in their order first,
  // then those of the list.
  void remove(std::shared_ptr<RuleCandidateCollectionBase> other);

  // Reads the sentence's token pairs through `pairs`, which must outlive
  // the pool, instead of its own: the driver keeps one per sentence.
  void share_token_pairs(TokenPairs* pairs) { shared_pairs_ = pairs; }

  // Takes the ascending positions of the collection's rules indexed by
  // token pairs that the sentence's pairs name (CandidateIndex::
  // rules_of_pair), found by the driver for the tokens' ids as they were
  // when idstrm::tokens_encoded() was `encoded`, instead of reading the
  // pairs itself, and of its rules indexed by two ids they need that the
  // sentence held when it held as many ids as name_label_ids says;
  // `positions` must outlive the pool. Once a token is given its ids anew
  // the pool reads the pairs itself again, and once the sentence holds
  // more ids it looks for the rules their ids name itself as well.
  void name_pair_rules(const std::vector<uint32_t>* positions, uint64_t encoded);
  // Takes the ascending ids of the sentence that label a start arc of some
  // rule of the domain's collections (CollectionIndex::start_ids_of), read
  // by the driver when the sentence held `ids` ids and
  // idstrm::tokens_encoded() was `encoded`, instead of looking the
  // collection's labels up in the sentence's ids; `labels` must outlive
  // the pool. Once the sentence holds more ids, or a token is given its ids
  // anew, the pool reads the sentence's ids itself again.
  void name_label_ids(const std::vector<uint32_t>* labels, size_t ids, uint64_t encoded);

  // Whether a pass could take a rule the last pass did not take, when the
  // sentence was given `id` since and its tokens kept their ids: the pool
  // lists rules of its own, or the pre-test of some rule of the index
  // reads the id (CandidateIndex::reads_id) and not every rule left.
  bool may_take_after(uint32_t id) const;

  uint32_t kind;

  // Where the listed rules that begin with a token or concept pair may
  // start: the index that knows their pairs (CandidateIndex::leading_pairs),
  // the sentence and its pairs (TokenPairs::starts_of). Set on the lists a
  // pool takes out when its index has such rules; all null otherwise, and
  // then every rule is tried at every position.
  struct Starts {
    const CandidateIndex* index = nullptr;
    TokenPairs* pairs = nullptr;
    const Sentence* sentence = nullptr;
  };
  Starts starts;

 protected:
  // Moves the rules that pass the pre-test into `candidates`, in
  // collection order, then the listed ones in list order. With
  // `every_rule_leaves`, the others leave the pool too.
  void take_candidates(const Sentence* sentence, bool every_rule_leaves,
                       RuleCandidateCollectionBase& candidates);

 private:
  // Whether the collection's rule at the position is still in the pool.
  bool holds(uint32_t position) const;

  // The collection's index; null for a pool that only lists its rules.
  std::shared_ptr<const CandidateIndex> index_;
  // Ascending positions of the collection's rules that left the pool.
  std::vector<uint32_t> left_;
  // Every rule of the collection left the pool.
  bool all_left_ = false;
  // The token pairs of the sentence, read here unless shared.
  TokenPairs own_pairs_;
  TokenPairs* shared_pairs_ = nullptr;
  // The rules the sentence's pairs name, given by the driver, and the
  // tokens encoded when they were found.
  const std::vector<uint32_t>* pair_named_ = nullptr;
  uint64_t pair_named_encoded_ = 0;
  // The sentence's start labels, given by the driver, and when they were
  // read.
  const std::vector<uint32_t>* label_ids_ = nullptr;
  size_t label_ids_count_ = 0;
  uint64_t label_ids_encoded_ = 0;
};

class RuleCandidateCollection : public RuleCandidateCollectionBase {
 public:
  // An empty list of kind 0.
  RuleCandidateCollection();
  // A pool of every rule of the collection, of kind 0.
  explicit RuleCandidateCollection(const RuleCollectionBase& collection);
  explicit RuleCandidateCollection(std::shared_ptr<const CandidateIndex> index);
  // Takes over the rules of `list` (kind 0 whatever its kind).
  explicit RuleCandidateCollection(RuleCandidateCollectionBase&& list);

  // Takes out the rules that pass the pre-test; the others stay.
  RuleCandidateCollectionBase get_candidates(const Sentence* sentence) override;
};

class PriorityGroupRuleCandidateCollection : public RuleCandidateCollectionBase {
 public:
  // An empty list of kind 1.
  PriorityGroupRuleCandidateCollection();
  // A pool of every rule of the collection, of kind 1.
  explicit PriorityGroupRuleCandidateCollection(const RuleCollectionBase& collection);
  explicit PriorityGroupRuleCandidateCollection(std::shared_ptr<const CandidateIndex> index);
  // Takes over the rules of `list` (kind 1 whatever its kind).
  explicit PriorityGroupRuleCandidateCollection(RuleCandidateCollectionBase&& list);

  // Takes out the rules that pass the pre-test; the others leave the pool
  // too.
  RuleCandidateCollectionBase get_candidates(const Sentence* sentence) override;
};

// An empty list of kind 1 when the source's kind is 1, else of kind 0.
RuleCandidateCollectionBase make_new_collection(const RuleCandidateCollectionBase& source);

// A new empty RuleCandidateCollection (source kind 0) or
// PriorityGroupRuleCandidateCollection (kind 1); null for any other kind.
std::shared_ptr<RuleCandidateCollectionBase> make_new_collection_v1(
    const RuleCandidateCollectionBase& source);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_RULE_CANDIDATES_H_
