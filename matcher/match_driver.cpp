#include "matcher/match_driver.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <set>
#include <vector>
#include <string>
#include <utility>

#include "analysis/blackboard.h"
#include "analysis/concept_insertion.h"
#include "analysis/document_repairs.h"
#include "api/profiler.h"
#include "base/logging.h"
#include "base/same_bytes.h"
#include "domain/domain_facade.h"
#include "matcher/anaphora.h"
#include "matcher/candidate_index.h"
#include "matcher/instance_store.h"
#include "matcher/rule_clusters.h"
#include "matcher/token_encoder.h"

namespace zel {
namespace kavero {

namespace {

// The key of the collections domain runs match first, with their own
// inserter (conjecture_positions).
const char kConjectureKey[] = "conjecture";

constexpr unsigned kEntitiesCluster = 3;
constexpr unsigned kInstancesCluster = 4;
constexpr unsigned kAnaphoraCluster = 5;

// "n" pairs of " -".
std::string dashes(int n) {
  std::string line;
  for (int i = 0; i < n; ++i) line += " -";
  return line;
}

// The domain's collection index, the one kept with the domain when it was
// made for its list of collections (CollectionIndex::made_for: a check that
// costs the same for any number of collections, as it runs for every
// document), else a new one over the collections' indexes, which is kept.
std::shared_ptr<const CollectionIndex> collection_index(const DomainFacade& domain) {
  std::shared_ptr<const CollectionIndex> index = std::atomic_load(&domain.collection_index);
  if (index != nullptr && index->made_for(domain.rule_collections)) return index;
  CollectionIndex::Indexes indexes;
  std::vector<bool> closing;
  indexes.reserve(domain.rule_collections.size());
  for (const auto& entry : domain.rule_collections) {
    indexes.push_back(entry.second.candidate_index());
    closing.push_back(entry.second.last_in_cluster);
  }
  auto made = std::make_shared<CollectionIndex>(std::move(indexes), std::move(closing));
  made->remember(domain.rule_collections, kConjectureKey);
  index = std::move(made);
  std::atomic_store(&domain.collection_index, index);
  return index;
}

// Whether the driver matches the collection's rules: plain collections and
// priority groups; other kinds hold only steps.
bool has_matched_rules(const RuleCollectionBase& collection) {
  return collection.kind == kRuleCollectionId ||
         collection.kind == kPriorityGroupRuleCollectionId;
}

// What the driver shares with a sentence's pool: see
// RuleCandidateCollectionBase::share_token_pairs and name_pair_rules
// (given with the tokens encoded at `encoded`).
struct PoolSharing {
  TokenPairs* pairs = nullptr;
  const std::vector<uint32_t>* pair_named = nullptr;
  uint64_t encoded = 0;
  // See RuleCandidateCollectionBase::name_label_ids, read when the
  // sentence held `ids` ids (and at `encoded`).
  const std::vector<uint32_t>* label_ids = nullptr;
  size_t ids = 0;
};

// Gives `run` a new candidate pool of the collection's kind over `rules`,
// sharing what `sharing` holds.
template <typename Run>
void with_pool(const RuleCollectionBase& collection,
               const std::shared_ptr<const CandidateIndex>& rules, Run&& run,
               const PoolSharing& sharing = PoolSharing()) {
  const auto share = [&sharing](RuleCandidateCollectionBase& pool) {
    pool.share_token_pairs(sharing.pairs);
    if (sharing.pair_named != nullptr) pool.name_pair_rules(sharing.pair_named, sharing.encoded);
    if (sharing.label_ids != nullptr) {
      pool.name_label_ids(sharing.label_ids, sharing.ids, sharing.encoded);
    }
  };
  if (collection.kind == kRuleCollectionId) {
    RuleCandidateCollection pool(rules);
    share(pool);
    run(pool);
  } else {
    PriorityGroupRuleCandidateCollection pool(rules);
    share(pool);
    run(pool);
  }
}

// The passes of run_sentence over a pool of the driver's own kinds, which
// ends once a pass leaves the sentence's ids and its tokens' ids
// (idstrm::tokens_encoded) as they were when the pass took its
// candidates: a rule may add a concept whose id the sentence holds
// already, which marks the sentence changed, but the pool chooses its
// candidates by those ids alone, so another pass would take none (the
// rules it took have left it) and run nothing. For the same reason it
// ends when the tokens kept their ids and no id the pass gave the
// sentence is one the pre-test of a rule left in the pool reads: most
// passes add concepts that only later collections' rules read.
void run_settling(Sentence* sentence, RuleCandidateCollectionBase& pool,
                  IExecuteCandidates& executor) {
  for (int pass = 1;; ++pass) {
    const size_t ids = sentence->ids().size();
    const uint64_t encoded = idstrm::tokens_encoded();
    const uint32_t given = sentence->given();
    RuleCandidateCollectionBase candidates = pool.get_candidates(sentence);
    executor(candidates, sentence->annotations);
    if (!sentence->changed) return;
    sentence->changed = false;
    if (pass == kMaxSentencePasses) return;
    if (idstrm::tokens_encoded() != encoded) continue;
    if (sentence->ids().size() == ids) return;
    bool read = false;
    const bool known = sentence->for_each_given_since(
        given, [&](uint32_t id) { read = read || pool.may_take_after(id); });
    if (known && !read) return;
  }
}

// Forwards to the driver's executor and notes whether it was given a rule
// to run: only a rule that runs changes the document.
class NotingExecutor : public IExecuteCandidates {
 public:
  explicit NotingExecutor(IExecuteCandidates& executor) : executor_(executor) {}
  void operator()(RuleCandidateCollectionBase& candidates,
                  const AnnotationCollection& sentence) override {
    if (!candidates.empty()) ran = true;
    executor_(candidates, sentence);
  }
  bool ran = false;

 private:
  IExecuteCandidates& executor_;
};

// The sentences each collection of a domain run visits: those whose ids can
// make one of its rules a candidate (CollectionIndex), or every sentence
// for a collection with a rule that is a candidate everywhere. A sentence
// that no rule of a collection can take is skipped with its whole pool; in
// the driver's every-sentence form its passes would find no candidate and
// run nothing, so the only trace they would leave is its `changed` mark
// cleared. That mark is read by run_sentence alone, and a set mark before
// the first pass only buys a pass over the ids the first pass saw, which
// finds no new candidate: the agenda clears it before each visit.
//
// The agenda follows the ids: sentences are scanned once at the start, and
// again after a collection's rules ran and after closing steps, for the
// collections still to run (a sentence's ids only grow while a domain
// runs, so a changed count means new ids; a concept given an id the
// sentence held already sets Sentence::given_bits, and may begin new
// concept pairs). A collection's own rules make their later candidates on
// a sentence through its pool's passes.
class SentenceAgenda {
 public:
  SentenceAgenda(const AnnotationCollection& document,
                 std::shared_ptr<const CollectionIndex> index)
      : document_(document), index_(std::move(index)) {
    // The lists come from the thread's last agenda, all empty and without
    // memory: a document of a paragraph would otherwise pay for making and
    // freeing a list per collection of the domain.
    agenda_.swap(spare_agenda());
    agenda_.resize(index_->size());
    swap_lists(spare_scratch());
    pending_.assign((index_->size() + 63) / 64, 0);
    read_sentences(0);
  }
  ~SentenceAgenda() {
    // Only a pending collection's list holds visits or memory.
    for_each_pending(0, [this](uint32_t position) { give_back(agenda_[position]); });
    spare_agenda().swap(agenda_);
    Scratch& spare = spare_scratch();
    swap_lists(spare);
    spare.clear();
    spare.limit();
  }
  SentenceAgenda(const SentenceAgenda&) = delete;
  SentenceAgenda& operator=(const SentenceAgenda&) = delete;

  // The first position from `first` on (up to the number of collections)
  // whose collection has sentences to visit or must be visited anyway
  // (CollectionIndex::next_fixed); run() at the positions between would
  // do nothing.
  uint32_t next(uint32_t first) const {
    const uint32_t fixed = index_->next_fixed(first);
    for (uint32_t word = first / 64; word < pending_.size() && word * 64 < fixed; ++word) {
      const uint64_t bits = pending_from(word, first);
      if (bits != 0) return std::min(fixed, word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits)));
    }
    return fixed;
  }

  // Runs the collection at `position` over its sentences in document
  // order.
  void run(const RuleCollectionBase& collection, uint32_t position,
           IExecuteCandidates& executor) {
    if (!has_matched_rules(collection)) return;
    // The pools borrow the collection's index, which the collection index
    // keeps for the whole run: a pool that shared its ownership would
    // write its count, a cache line of its own, at every visit.
    const std::shared_ptr<const CandidateIndex> rules(std::shared_ptr<const CandidateIndex>(),
                                                      index_->index(position).get());
    NotingExecutor noting(executor);
    const bool every_sentence = index_->every_sentence(position);
    std::vector<uint64_t>& list = agenda_[position];
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    bool any_ran = false;
    // Whether a visit gave ids to another sentence than its own, or tokens
    // their ids anew: then every sentence is looked at after the
    // collection ran, else only those it visited.
    bool others_grown = false;
    const uint64_t encoded_before = idstrm::tokens_encoded();
    size_t next = 0;
    std::vector<uint32_t>& pair_named = pair_named_;
    const auto sentence_of = [&list](size_t k) { return static_cast<uint32_t>(list[k] >> 32); };
    const size_t visits = every_sentence ? sentences_.size() : list.size();
    for (size_t k = 0; k < visits; ++k) {
      uint32_t i = 0;
      if (every_sentence) {
        i = static_cast<uint32_t>(k);
      } else {
        if (next == list.size()) break;
        i = sentence_of(next);
      }
      // The sentence's entries: the rules its token pairs and the ids it
      // holds name, ascending, then the mark of a visit its ids asked for.
      pair_named.clear();
      for (; next < list.size() && sentence_of(next) == i; ++next) {
        const uint32_t rule = static_cast<uint32_t>(list[next]);
        if (rule != kAnyRule) pair_named.push_back(rule);
      }
      Sentence* sentence = sentences_[i].sentence;
      // The mark may still be set from before a collection that skipped
      // the sentence. It only asks for another pass over new ids, and the
      // first pass sees every id the sentence has now.
      sentence->changed = false;
      noting.ran = false;
      const uint32_t given_before = sentence->given();
      const uint64_t thread_given_before = Sentence::ids_given_on_thread();
      // The scans gave this collection every rule the sentence's pairs
      // name while its tokens keep the ids of the last scan.
      const bool named = sentences_[i].encoded == idstrm::tokens_encoded();
      with_pool(collection, rules, [&](auto& pool) { run_settling(sentence, pool, noting); },
                {&sentences_[i].pairs, named ? &pair_named : nullptr, sentences_[i].encoded,
                 &sentences_[i].start_ids, sentences_[i].ids});
      if (!noting.ran) continue;
      any_ran = true;
      // The ids given here that did not go to this sentence. Ids a token
      // is given anew are not counted: they change tokens_encoded().
      if (Sentence::ids_given_on_thread() - thread_given_before > sentence->given() - given_before) {
        others_grown = true;
      }
      // A rule adds ids to the sentence it runs on: the inserter finds the
      // sentence by the match's offset. Later collections may now visit it.
      if (grown(i)) scan(i, position + 1);
    }
    give_back(list);
    clear_pending(position);
    // Whatever else the rules changed, later collections see it.
    if (any_ran && (others_grown || idstrm::tokens_encoded() != encoded_before)) {
      rescan_grown(position + 1);
    }
  }

  // Takes in the ids added since the last scan, for the collections from
  // position `first` on; reads the sentences anew when the document's
  // sentences are no longer those read.
  void refresh(uint32_t first) {
    size_t i = 0;
    for (Annotation* a = document_.head; a != nullptr; a = a->next) {
      Sentence* sentence = annotation_cast<Sentence>(a);
      if (sentence == nullptr) continue;
      if (i == sentences_.size() || sentences_[i].sentence != sentence) {
        read_sentences(first);
        return;
      }
      ++i;
    }
    if (i != sentences_.size()) {
      read_sentences(first);
      return;
    }
    rescan_grown(first);
  }

 private:
  struct Entry {
    Sentence* sentence;
    // The number of ids at the last scan.
    size_t ids;
    // The tokens this thread had encoded at the last scan.
    uint64_t encoded;
    // The sentence's token pairs, for the scans and the pools.
    TokenPairs pairs;
    // Whether the sentence was scanned since its entry was made.
    bool scanned;
    // The sentence's ids that label a start arc of some collection, as of
    // the last scan, ascending: the collections they name were given the
    // sentence then.
    std::vector<uint32_t> start_ids;
    // The sentence's ids at the last scan, when some rule is indexed by two
    // ids it needs: the rules both of whose ids they hold were named then.
    std::vector<uint32_t> ids_seen;
  };

  // Whether the sentence has new ids since its last scan, or tokens may
  // have been given their ids anew.
  bool grown(uint32_t i) const { return grown(i, idstrm::tokens_encoded()); }
  // The same, with idstrm::tokens_encoded() read by the caller.
  bool grown(uint32_t i, uint64_t encoded) const {
    const Entry& entry = sentences_[i];
    return entry.sentence->ids().size() != entry.ids || encoded != entry.encoded ||
           (entry.sentence->given_bits() & index_->concept_first_bits()) != 0;
  }

  // Reads the document's sentences and fills the agendas of the
  // collections from `first` on.
  void read_sentences(uint32_t first) {
    sentences_.clear();
    for_each_pending(first, [this](uint32_t position) {
      give_back(agenda_[position]);
      clear_pending(position);
    });
    // An entry for every sentence of the document, in an array of their
    // number: grown by doubling, a large document's would hold room for as
    // many again.
    size_t count = 0;
    for (const Annotation* a = document_.head; a != nullptr; a = a->next) {
      count += a->kind == kSentenceKind ? 1 : 0;
    }
    sentences_.reserve(count);
    for (Annotation* a = document_.head; a != nullptr; a = a->next) {
      Sentence* sentence = annotation_cast<Sentence>(a);
      if (sentence != nullptr) {
        sentences_.push_back({sentence, 0, 0, TokenPairs(&index_->first_ids()), false, {}, {}});
      }
    }
    for (uint32_t i = 0; i < sentences_.size(); ++i) scan(i, first);
  }

  // A scan reads the tokens' ids and gives none: the count read once
  // holds for every sentence.
  void rescan_grown(uint32_t first) {
    const uint64_t encoded = idstrm::tokens_encoded();
    for (uint32_t i = 0; i < sentences_.size(); ++i) {
      if (grown(i, encoded)) scan(i, first);
    }
  }

  // Puts the sentence on the agenda of every collection from `first` on
  // that its ids can give a candidate.
  //
  // A sentence scanned before, whose tokens kept their ids, was given then
  // to every collection from a position no later than `first` that its ids
  // and pairs named: ids only grow, and token pairs change only with the
  // tokens' ids. Only the start labels it did not hold then can name a
  // collection anew, so only those are looked up; a domain whose rules
  // insert concepts in every sentence would otherwise give each sentence
  // again to every later collection after each collection that ran on it.
  // Concept pairs are read anew at every scan: a concept added since may
  // begin one with an id the sentence held (Sentence::given_bits tells when
  // such a concept may have been added).
  void scan(uint32_t i, uint32_t first) {
    Entry& entry = sentences_[i];
    const Sentence& sentence = *entry.sentence;
    const uint64_t encoded = idstrm::tokens_encoded();
    const bool again = entry.scanned && entry.encoded == encoded;
    const bool same_ids = again && entry.ids == sentence.ids().size();
    // With the same tokens, only a concept given an id that begins a
    // concept pair can have begun a new one.
    const bool concept_pairs =
        !again || (entry.sentence->given_bits() & index_->concept_first_bits()) != 0;
    entry.ids = sentence.ids().size();
    entry.encoded = encoded;
    entry.scanned = true;
    entry.sentence->clear_given_bits();
    const auto add = [&](uint32_t position) { add_visit(position, visit(i, kAnyRule)); };
    const auto name = [&](uint32_t position, uint32_t rule) {
      add_visit(position, visit(i, rule));
    };
    if (concept_pairs) index_->for_each_rule_of_concept_pairs(sentence, first, name);
    // Ids the sentence held, given again, name nothing else.
    if (same_ids) return;
    std::vector<uint32_t> start_ids;
    index_->start_ids_of(sentence.ids(), start_ids);
    for (uint32_t id : start_ids) {
      if (again && std::binary_search(entry.start_ids.begin(), entry.start_ids.end(), id)) {
        continue;
      }
      index_->for_each_collection(id, first, add);
    }
    entry.start_ids = std::move(start_ids);
    if (index_->has_required_pairs()) {
      // The rules indexed by two ids they need, of the ids the sentence
      // holds now; after a scan with the same token ids, only those that
      // need an id the sentence did not hold then.
      if (again) {
        std::vector<uint32_t>& fresh = fresh_;
        sentence.ids().not_in(entry.ids_seen, fresh);
        if (!fresh.empty()) index_->for_each_rule_of_required(sentence.ids(), fresh, first, name);
      } else {
        index_->for_each_rule_of_required(sentence.ids(), first, name);
      }
      entry.ids_seen.assign(sentence.ids().begin(), sentence.ids().end());
    }
    if (again || !index_->has_pairs()) return;
    // The rules the pairs of next tokens name, as TokenPairs reads them:
    // the pairs that may name one first, then their rules.
    std::vector<uint64_t>& keys = pair_keys_;
    keys.clear();
    for_each_next_pair(sentence, encoded,
                       [&](const Token*, const IdRange& before, const IdRange& after,
                           uint64_t after_mask) {
                         index_->token_pair_keys(before, after, after_mask, keys);
                       });
    for (uint64_t key : keys) {
      index_->for_each_rule_of_pair_key(key, first, [&](uint32_t position, uint32_t rule) {
        add_visit(position, visit(i, rule));
      });
    }
  }

  // Puts a visit on the agenda of the collection at `position`.
  void add_visit(uint32_t position, uint64_t entry) {
    std::vector<uint64_t>& list = agenda_[position];
    if (list.empty()) {
      pending_[position / 64] |= uint64_t{1} << (position % 64);
      std::vector<std::vector<uint64_t>>& spare = spare_lists();
      if (list.capacity() == 0 && !spare.empty()) {
        list.swap(spare.back());
        spare.pop_back();
      }
    }
    list.push_back(entry);
  }

  // Emptied agenda lists kept on the thread for the next collections and
  // documents: most collections are visited in few sentences, and their
  // lists would otherwise be grown from nothing every time.
  static std::vector<std::vector<uint64_t>>& spare_lists() {
    thread_local std::vector<std::vector<uint64_t>> spare;
    return spare;
  }
  // Frees the list, keeping its memory among the spare lists while they
  // are few and it is small.
  static void give_back(std::vector<uint64_t>& list) {
    constexpr size_t kSpareLists = 256;
    constexpr size_t kLargestKept = 512;
    std::vector<std::vector<uint64_t>>& spare = spare_lists();
    if (list.capacity() != 0 && list.capacity() <= kLargestKept && spare.size() < kSpareLists) {
      list.clear();
      spare.push_back(std::move(list));
    }
    std::vector<uint64_t>().swap(list);
  }
  // Calls `visit(position)` for each pending collection from `first` on.
  // Only a pending collection has visits on its agenda, or memory kept for
  // them: the others are passed over a word of the bitset at a time, which
  // matters for a domain of hundreds of collections and documents of a
  // paragraph.
  template <typename Visit>
  void for_each_pending(uint32_t first, Visit visit) {
    for (uint32_t word = first / 64; word < pending_.size(); ++word) {
      for (uint64_t bits = pending_from(word, first); bits != 0; bits &= bits - 1) {
        visit(word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits)));
      }
    }
  }
  // The bits of a word of the pending bitset, those of collections before
  // `first` cleared.
  uint64_t pending_from(uint32_t word, uint32_t first) const {
    const uint64_t bits = pending_[word];
    return word == first / 64 ? bits & (~uint64_t{0} << (first % 64)) : bits;
  }
  // The agenda lists of the thread's last driver, kept for the next.
  static std::vector<std::vector<uint64_t>>& spare_agenda() {
    thread_local std::vector<std::vector<uint64_t>> spare;
    return spare;
  }

  // The lists an agenda fills anew for every document (sentences_ and
  // the scratch lists), kept on the thread from one agenda to the next,
  // empty, with their memory.
  struct Scratch {
    std::vector<Entry> sentences;
    std::vector<uint32_t> fresh;
    std::vector<uint32_t> pair_named;
    std::vector<uint64_t> pair_keys;
    std::vector<uint64_t> pending;

    void clear() {
      sentences.clear();
      fresh.clear();
      pair_named.clear();
      pair_keys.clear();
      pending.clear();
    }
    // Frees the lists grown past what a document of a few pages needs: the
    // spare saves the allocations of the next small document, and must
    // not keep the entries of a large one (a hundred bytes per sentence)
    // for the rest of the thread's life.
    void limit() {
      constexpr size_t kKeptBytes = 64 << 10;
      trim(sentences, kKeptBytes);
      trim(fresh, kKeptBytes);
      trim(pair_named, kKeptBytes);
      trim(pair_keys, kKeptBytes);
      trim(pending, kKeptBytes);
    }
    template <typename T>
    static void trim(std::vector<T>& list, size_t kept_bytes) {
      if (list.capacity() * sizeof(T) > kept_bytes) std::vector<T>().swap(list);
    }
  };
  static Scratch& spare_scratch() {
    thread_local Scratch spare;
    return spare;
  }
  // Trades this agenda's lists for the spare ones.
  void swap_lists(Scratch& spare) {
    sentences_.swap(spare.sentences);
    fresh_.swap(spare.fresh);
    pair_named_.swap(spare.pair_named);
    pair_keys_.swap(spare.pair_keys);
    pending_.swap(spare.pending);
  }

  void clear_pending(uint32_t position) {
    pending_[position / 64] &= ~(uint64_t{1} << (position % 64));
  }

  // The rule part of a visit its ids asked for; it sorts after the rules.
  static constexpr uint32_t kAnyRule = 0xFFFFFFFFu;

  // A visit of sentence i, for the rule its pairs name or for its ids.
  static uint64_t visit(uint32_t i, uint32_t rule) {
    return static_cast<uint64_t>(i) << 32 | rule;
  }

  const AnnotationCollection& document_;
  std::shared_ptr<const CollectionIndex> index_;
  std::vector<Entry> sentences_;
  // Scratch for the ids a sentence gained since its last scan.
  std::vector<uint32_t> fresh_;
  // Scratch for the rules a sentence's pairs name in run().
  std::vector<uint32_t> pair_named_;
  // Scratch for the keys of the token pairs a scan looks up.
  std::vector<uint64_t> pair_keys_;
  // Collection position -> the visits of sentences it makes (visit());
  // sorted, and given back (give_back), when the collection runs.
  std::vector<std::vector<uint64_t>> agenda_;
  // A bit per collection position: its agenda is not empty.
  std::vector<uint64_t> pending_;
};

}  // namespace

IExecuteCandidates::~IExecuteCandidates() = default;

void ExecuteCandidates::operator()(RuleCandidateCollectionBase& candidates,
                                   const AnnotationCollection& sentence) {
  if (candidates.empty()) return;
  // The list is lent to a list of the kind's class and given back.
  if (candidates.kind == 0) {
    RuleCandidateCollection list;
    list.splice(list.end(), candidates);
    list.starts = candidates.starts;
    dispatch_match_type(list, sentence);
    candidates.splice(candidates.end(), list);
  } else if (candidates.kind == 1) {
    PriorityGroupRuleCandidateCollection list;
    list.splice(list.end(), candidates);
    list.starts = candidates.starts;
    dispatch_match_type(list, sentence);
    candidates.splice(candidates.end(), list);
  }
}

std::shared_ptr<ExecuteCandidates> create_matcher(Blackboard& blackboard,
                                                  const std::shared_ptr<DomainFacade>& domain,
                                                  IAddConcept& inserter) {
  return std::make_shared<ExecuteCandidates>(blackboard, domain, inserter);
}

bool match_ids(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain,
               const RuleCollectionBase& collection, IAddConcept& inserter) {
  if (blackboard.dbg["insertion"]) {
    wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) {
      os << "Cluster: " << collection.name << ":" << collection.qualified_name << "\n"
         << dashes(37) << " ";
    });
  }
  std::shared_ptr<ExecuteCandidates> executor = create_matcher(blackboard, domain, inserter);
  match_rules_on_document(blackboard, collection, *blackboard.annotations, *executor);
  return true;
}

std::vector<uint32_t> conjecture_positions(const DomainFacade& domain) {
  return collection_index(domain)->chosen();
}

bool match_ids(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain,
               const std::set<std::string>& names) {
  const bool insertion = blackboard.dbg["insertion"];
  std::shared_ptr<ExecuteCandidates> executor =
      create_matcher(blackboard, domain, *blackboard.collector);
  const bool anaphora_on =
      (domain->flags & DomainFacade::kAnaphora) != 0 && blackboard.options->get_bool("anaphora", true);
  SentenceAgenda agenda(*blackboard.annotations, collection_index(*domain));
  EntityRepairs entities;
  // Unless every collection is announced or profiled, only those with
  // something to do are stepped to: a domain of many collections would
  // otherwise pay for each on every document.
  const bool every_collection = insertion || blackboard.profiler != nullptr;
  const auto size = static_cast<uint32_t>(domain->rule_collections.size());
  // A collection's key is its cluster's name, which the collections of a
  // cluster share: the set of names is asked again only when the key
  // changes.
  const std::string* key_asked = nullptr;
  bool key_named = false;
  for (uint32_t position = every_collection ? 0 : agenda.next(0); position < size;
       position = every_collection ? position + 1 : agenda.next(position + 1)) {
    const auto& [key, collection] = domain->rule_collections[position];
    if (insertion) {
      wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) {
        os << "Cluster: " << domain->name() << ":" << key << ":" << collection.qualified_name
           << "\n"
           << dashes(27);
      });
    }
    if (!names.empty()) {
      if (key_asked == nullptr || !bytes::same_text(*key_asked, key)) {
        key_asked = &key;
        key_named = names.count(key) != 0;
      }
      if (!key_named) continue;
    }
    if (blackboard.profiler != nullptr && !collection.rules.empty()) {
      blackboard.profiler->init(blackboard.current_domain.get(), collection);
    }
    agenda.run(collection, position, *executor);
    if (!collection.last_in_cluster) continue;
    if (collection.cluster_id == kAnaphoraCluster && anaphora_on) {
      anaphora::apply(&blackboard);
    } else if (collection.cluster_id == kInstancesCluster &&
               (domain->flags & DomainFacade::kInstances) != 0) {
      instances::apply(&blackboard);
    }
    apply_namespace_actions(collection.name, blackboard, domain);
    if (collection.cluster_id == kEntitiesCluster) entities.run(*blackboard.annotations);
    // The closing steps may have added ids to any sentence.
    agenda.refresh(position + 1);
  }
  apply_namespace_actions("last", blackboard, domain);
  return true;
}

void match_rules_on_document(const Blackboard& blackboard, const RuleCollectionBase& collection,
                             const AnnotationCollection& document, IExecuteCandidates& executor) {
  if (blackboard.profiler != nullptr && !collection.rules.empty()) {
    blackboard.profiler->init(blackboard.current_domain.get(), collection);
  }
  match_sentence(document, collection, executor, run_sentence);
}

void match_sentence(const AnnotationCollection& document, const RuleCollectionBase& collection,
                    IExecuteCandidates& executor, const SentenceFunction& function) {
  if (!has_matched_rules(collection)) return;
  // Every sentence's pool chooses its candidates through the same index.
  const std::shared_ptr<const CandidateIndex> index = collection.candidate_index();
  for (Annotation* a = document.head; a != nullptr; a = a->next) {
    Sentence* sentence = annotation_cast<Sentence>(a);
    if (sentence == nullptr) continue;
    with_pool(collection, index, [&](auto& pool) { function(sentence, pool, executor); });
  }
}

void run_sentence(Sentence* sentence, RuleCandidateCollectionBase& pool,
                  IExecuteCandidates& executor) {
  for (int pass = 1;; ++pass) {
    RuleCandidateCollectionBase candidates = pool.get_candidates(sentence);
    executor(candidates, sentence->annotations);
    if (!sentence->changed) return;
    sentence->changed = false;
    if (pass == kMaxSentencePasses) return;
  }
}

}  // namespace kavero
}  // namespace zel
