/*
 * Exercises the annotation objects of a document: sentences that own a linked list of concepts,
 * tokens, end annotations and an end-of-stream mark. The first test goes through build_document,
 * so that text, offsets and links are checked together; the others build objects by hand and pin
 * down one rule at a time. A list frees the annotations linked into it, whereas the pointers
 * between concepts and end annotations own nothing. The Counted classes near the end share the
 * counter destroyed, which their test resets before it builds anything.
 */
#include "analysis/annotation.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/document_testutil.h"

namespace zel {
namespace kavero {
namespace {

using zel::testing::build_document;
using zel::testing::dump;
using zel::testing::find_concept;
using zel::testing::kDumpOffsets;
using zel::testing::sentence_at;

// The newline in the markup ends a sentence and becomes one space in the text, so the first
// sentence covers 0-16 and the second begins at 17. Brackets and the tags after a slash take up no
// text: "big" starts at 4, right after "The ".
TEST(AnnotationModel, TwoSentenceDocumentLayout) {
  zel::testing::TestDocument doc = build_document(
      "The/Det [Animal big/Adj dog/Nn-Sg] runs/V-Pres-3-Sg|Nn-Pl\n"
      "[Person [Name John/Prop] Smith/Prop] [Verb left/V]");
  EXPECT_EQ(doc.text, "The big dog runs John Smith left");
  EXPECT_EQ(dump(*doc.sentences),
            "[Sentence The [Animal big dog ]Animal runs ]Sentence $\n"
            "[Sentence [Person [Name John ]Name Smith ]Person [Verb left "
            "]Verb,Sentence $");
  // An end annotation is an empty span, such as 11-11 for Animal. Concepts that end at the same
  // offset share one: Verb (28-32) and Sentence (17-32) are both closed by the mark at 32, the
  // later beginning first.
  EXPECT_EQ(dump(*doc.sentences, kDumpOffsets),
            "@0-16 [Sentence@0-16 The@0-3 [Animal@4-11 big@4-7 dog@8-11 "
            "]Animal@11-11 runs@12-16 ]Sentence@16-16 $@16-16\n"
            "@17-32 [Sentence@17-32 [Person@17-27 [Name@17-21 John@17-21 "
            "]Name@21-21 Smith@22-27 ]Person@27-27 [Verb@28-32 left@28-32 "
            "]Verb,Sentence@32-32 $@32-32");

  // The document list holds sentences only, in ascending begin order.
  std::vector<uint32_t> begins;
  for (const Annotation* a : *doc.sentences) {
    ASSERT_EQ(a->kind, kSentenceKind);
    begins.push_back(a->begin);
  }
  EXPECT_EQ(begins, (std::vector<uint32_t>{0, 17}));

  // Every concept is attached to the end annotation that lists it.
  for (const char* uri : {"Animal", "Person", "Name", "Verb"}) {
    const Concept* c = find_concept(*doc.sentences, uri);
    // ASSERT leaves the test here, because the lines below dereference both pointers.
    ASSERT_NE(c, nullptr) << uri;
    ASSERT_NE(c->end_annotation, nullptr) << uri;
    EXPECT_EQ(c->end_annotation->end, c->end) << uri;
    const auto& closed = c->end_annotation->concepts;
    EXPECT_NE(std::find(closed.begin(), closed.end(), c), closed.end());
  }
  // The last end annotation of a sentence closes its "Sentence" concept,
  // after the concepts that begin later.
  const Sentence* second = sentence_at(*doc.sentences, 1);
  const Concept* sentence_concept =
      annotation_cast<Concept>(second->annotations.head);
  ASSERT_NE(sentence_concept, nullptr);
  EXPECT_EQ(sentence_concept->uri, "Sentence");
  EXPECT_EQ(sentence_concept->end_annotation,
            second->annotations.tail->prev);
  EXPECT_EQ(second->annotations.tail->kind, kEndOfStreamKind);
  EXPECT_EQ(second->annotations.tail->next, nullptr);
}

// Trace of the order: a begins at 10, b at 4 goes behind it, and c, also at 10, goes in front of
// a, so among equal begins the newest comes first. Then d at 12 begins latest and takes the front.
TEST(AnnotationModel, EndAnnotationOrdersByDescendingBegin) {
  Concept a(10, 20, "A"), b(4, 20, "B"), c(10, 20, "C"), d(12, 20, "D");
  EndAnnotation end(20);
  end.add(&a);
  end.add(&b);
  end.add(&c);
  EXPECT_EQ(std::vector<Annotation*>(end.concepts.begin(), end.concepts.end()),
            (std::vector<Annotation*>{&c, &a, &b}));
  end.add(&d);
  EXPECT_EQ(std::vector<Annotation*>(end.concepts.begin(), end.concepts.end()),
            (std::vector<Annotation*>{&d, &c, &a, &b}));
  // Adding does not attach: callers set the concept's end annotation.
  EXPECT_EQ(a.end_annotation, nullptr);
  // The single offset given to the constructor serves as the begin as well.
  EXPECT_EQ(end.begin, 20u);
}

// A token can hold several encodings. Pushing 5, 3, 5 gives 3, 5, 5: the list is kept sorted and
// repeats stay in. The failed lookups cover a gap between held values (4), one above the largest
// (6) and one below the smallest (0).
TEST(AnnotationModel, TokenEncodingsStayAscendingWithDuplicates) {
  Token token(0, 3, "dog");
  for (unsigned id : {5u, 3u, 5u}) token.push(id);
  EXPECT_EQ(token.encodings, (std::vector<uint32_t>{3, 5, 5}));
  EXPECT_TRUE(token.has(5));
  EXPECT_TRUE(token.has(3));
  EXPECT_FALSE(token.has(4));
  EXPECT_FALSE(token.has(6));
  EXPECT_FALSE(token.has(0));
}

// Unlike a token, a concept holds a single encoding, so pushing 9 replaces 7. The deleted flag
// overrides it: has(9) turns false although nothing else was pushed, which keeps a deleted concept
// from matching.
TEST(AnnotationModel, ConceptEncodingAndDeletedFlag) {
  Concept c(0, 3, "City");
  EXPECT_EQ(c.encoding, 0u);
  EXPECT_TRUE(c.flags.none());
  c.push(7);
  c.push(9);
  EXPECT_EQ(c.encoding, 9u);
  EXPECT_TRUE(c.has(9));
  EXPECT_FALSE(c.has(7));
  c.flags.set(kDeleted);
  EXPECT_TRUE(c.deleted());
  EXPECT_FALSE(c.has(9));
}

// The instance key and index are held apart from the concept: setting
// one leaves the other absent, and a second setting replaces the first.
TEST(AnnotationModel, ConceptInstanceKeyAndIndex) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<int64_t> indexes;
  };
  // The index 0 of the third case must count as present, so presence has to be asked with
  // has_value() and not by comparing with zero. In the last case the index 2 wins over the earlier
  // 7.
  const Case cases[] = {
      {"neither", {}, {}},
      {"key only", {"k1"}, {}},
      {"index only", {}, {0}},
      {"both", {"k1"}, {-4}},
      {"each set twice", {"k1", ""}, {7, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh concept for each case, so that a key or index set by an earlier case cannot make a
    // later one pass.
    auto made = std::make_unique<Concept>(0, 3, "City");
    for (const std::string& key : c.keys) made->set_instance_key(key);
    for (int64_t index : c.indexes) made->set_instance_index(index);
    EXPECT_EQ(made->instance_key().has_value(), !c.keys.empty());
    if (!c.keys.empty()) {
      EXPECT_EQ(*made->instance_key(), c.keys.back());
    }
    EXPECT_EQ(made->instance_index().has_value(), !c.indexes.empty());
    if (!c.indexes.empty()) {
      EXPECT_EQ(*made->instance_index(), c.indexes.back());
    }
  }
}

// These kinds take part in the encodable interface but ignore what is set through it: push and the
// requires_match setter may be called on them and leave no trace. Code can therefore handle mixed
// annotations without asking for the kind first.
TEST(AnnotationModel, OtherKindsCarryNoEncoding) {
  EndAnnotation end(4);
  EndOfStream eos(4);
  Sentence sentence(0, 4);
  for (IIsEncodable* a : std::vector<IIsEncodable*>{&end, &eos, &sentence}) {
    a->push(3);
    EXPECT_FALSE(a->has(3));
    a->requires_match(true);
    EXPECT_FALSE(a->requires_match());
  }
}

// A new sentence starts out as changed, and adding a new id sets the flag again after it was
// cleared. The kind bits keep token 5 and concept 5 apart, while the repeated token id is held
// once.
TEST(AnnotationModel, SentenceIdsAndChangedFlag) {
  Sentence s(0, 10);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.flags, 0u);
  EXPECT_TRUE(s.ids().empty());
  s.changed = false;
  s.add_id(Sentence::kTokenIdBit | 5);
  EXPECT_TRUE(s.changed);
  s.changed = false;
  s.add_id(Sentence::kConceptIdBit | 5);
  s.add_id(Sentence::kTokenIdBit | 5);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(std::vector<uint32_t>(s.ids().begin(), s.ids().end()),
            (std::vector<uint32_t>{0x10000005, 0x20000005}));
}

// What a run keeps on a sentence goes with end_run(), counts included; the
// next run starts from nothing, as a sentence never run does.
TEST(AnnotationModel, EndingARunClearsTheSentencesRunState) {
  Sentence s(0, 10);
  EXPECT_EQ(s.given(), 0u);
  EXPECT_EQ(s.encoded_tokens().size(), 0u);
  s.add_id(Sentence::kTokenIdBit | 1);
  s.add_id(Sentence::kConceptIdBit | 2);
  // An insert through mutable_ids() goes past the bookkeeping of add_id(): ids() grows to 3, but
  // given() stays at 2 and the walk below visits just the two ids that add_id() was handed.
  s.mutable_ids().insert(Sentence::kTokenIdBit | 3);
  EXPECT_EQ(s.ids().size(), 3u);
  EXPECT_EQ(s.given(), 2u);
  EXPECT_NE(s.given_bits(), 0u);
  std::vector<uint32_t> recent;
  EXPECT_TRUE(s.for_each_given_since(0, [&](uint32_t id) { recent.push_back(id); }));
  EXPECT_EQ(recent, (std::vector<uint32_t>{0x10000001, 0x20000002}));
  s.clear_given_bits();
  EXPECT_EQ(s.given_bits(), 0u);

  s.end_run();
  EXPECT_TRUE(s.ids().empty());
  EXPECT_EQ(s.given(), 0u);
  EXPECT_EQ(s.given_bits(), 0u);
  // The callback appends, so the list must be emptied before the second walk. That walk still
  // returns true; it simply has nothing to visit.
  recent.clear();
  EXPECT_TRUE(s.for_each_given_since(0, [&](uint32_t id) { recent.push_back(id); }));
  EXPECT_TRUE(recent.empty());
  // The count starts over at 1 instead of going on from the 2 of the ended run.
  s.add_id(Sentence::kConceptIdBit | 4);
  EXPECT_EQ(std::vector<uint32_t>(s.ids().begin(), s.ids().end()),
            (std::vector<uint32_t>{0x20000004}));
  EXPECT_EQ(s.given(), 1u);
}

// The kinds are written as the plain numbers 1 to 5, so renumbering the constants fails here. Each
// object is cast to all five types, and just the cast to its own type may give a non-null pointer.
TEST(AnnotationModel, KindsAndCasts) {
  struct Case {
    Annotation* annotation;
    uint32_t kind;
  };
  Sentence s(0, 1);
  Concept c(0, 1, "X");
  Token t(0, 1, "x");
  EndAnnotation e(1);
  EndOfStream o(1);
  for (const Case& k : {Case{&s, 1}, Case{&c, 2}, Case{&t, 3}, Case{&e, 4},
                        Case{&o, 5}}) {
    EXPECT_EQ(k.annotation->kind, k.kind);
    EXPECT_EQ(annotation_cast<Sentence>(k.annotation) != nullptr, k.kind == 1);
    EXPECT_EQ(annotation_cast<Concept>(k.annotation) != nullptr, k.kind == 2);
    EXPECT_EQ(annotation_cast<Token>(k.annotation) != nullptr, k.kind == 3);
    EXPECT_EQ(annotation_cast<EndAnnotation>(k.annotation) != nullptr,
              k.kind == 4);
    EXPECT_EQ(annotation_cast<EndOfStream>(k.annotation) != nullptr,
              k.kind == 5);
  }
  // The cast accepts a null pointer and passes it on as null, so callers need no check of their
  // own before it. The static_cast gives the null a type to deduce from.
  EXPECT_EQ(annotation_cast<Token>(static_cast<Annotation*>(nullptr)),
            nullptr);
}

// Ties bit positions to names, from "deleted" at bit 0 to "to_delete" at bit 5. The loop indexes
// this array up to kConceptFlagCount, so a new flag needs its name added here as well.
TEST(AnnotationModel, ConceptFlagNames) {
  const char* expected[] = {"deleted",  "shorted_match", "import",
                            "filtered", "to_resolve",    "to_delete"};
  for (size_t bit = 0; bit < kConceptFlagCount; ++bit) {
    EXPECT_STREQ(concept_flag_name(static_cast<ConceptFlag>(bit)),
                 expected[bit]);
  }
}

// While the concept has no store, kStoreWhenShared puts pairs in the own list. The second "Ann"
// returns 0 because the key already has that text; the list then adds 2, its "age" and "Anna". A
// lookup still gives "Ann", the value added first.
TEST(AnnotationModel, ConceptForwardsToItsAttributes) {
  Concept c(0, 3, "Person");
  EXPECT_EQ(c.add("name", "Ann", kStoreWhenShared), 1u);
  EXPECT_EQ(c.add(Attribute("name", std::string("Ann")), kStoreWhenShared),
            0u);
  Attributes more;
  more.add("age", "3");
  more.add("name", "Anna");
  EXPECT_EQ(c.add(more, kStoreWhenShared), 2u);
  EXPECT_TRUE(c.has_attribute("age"));
  EXPECT_EQ(c.get_attribute("name"), "Ann");

  // Setting the store directly moves nothing, so the own "Ann" and "Anna" hide "Stored" until they
  // are removed. After that, remove_attribute reaches into the store, whereas clear_attributes
  // leaves it alone and "city" can still be read.
  c.attributes.store = std::make_shared<Attributes>();
  c.attributes.store->add("name", "Stored");
  c.attributes.store->add("city", "Rome");
  c.remove_attributes("name");  // own list only
  EXPECT_EQ(c.get_attribute("name"), "Stored");
  c.remove_attribute("name", "Stored");
  EXPECT_FALSE(c.has_attribute("name"));
  c.clear_attributes();
  EXPECT_TRUE(c.attributes.own.empty());
  EXPECT_EQ(c.get_attribute("city"), "Rome");
}

// Counts how often annotations of the test die.
int destroyed = 0;

// The destructor overrides a virtual one, so a delete through an Annotation pointer is counted
// too. The three classes below work the same way.
class CountedToken : public Token {
 public:
  using Token::Token;
  ~CountedToken() override { ++destroyed; }
};

class CountedConcept : public Concept {
 public:
  using Concept::Concept;
  ~CountedConcept() override { ++destroyed; }
};

class CountedEnd : public EndAnnotation {
 public:
  using EndAnnotation::EndAnnotation;
  ~CountedEnd() override { ++destroyed; }
};

class CountedSentence : public Sentence {
 public:
  using Sentence::Sentence;
  ~CountedSentence() override { ++destroyed; }
};

TEST(AnnotationModel, DestroyingTheDocumentFreesEveryAnnotationOnce) {
  destroyed = 0;
  int made = 0;
  {
    // The inner block ends the document's life before the counts are compared. Two rounds of one
    // sentence and four entries make 10 objects, and a missed or repeated delete would change the
    // total.
    AnnotationCollection document;
    std::vector<Concept*> all;
    for (uint32_t s = 0; s < 2; ++s) {
      auto* sentence = new CountedSentence(s * 10, s * 10 + 9);
      ++made;
      document.push_back(sentence);
      auto* outer = new CountedConcept(s * 10, s * 10 + 9, "Outer");
      auto* inner = new CountedConcept(s * 10, s * 10 + 4, "Inner");
      auto* token = new CountedToken(s * 10, s * 10 + 4, "word");
      auto* end = new CountedEnd(s * 10 + 4);
      made += 4;
      AnnotationCollection& list = sentence->annotations;
      list.push_back(outer);
      list.push_back(inner);
      list.push_back(token);
      list.push_back(end);
      end->add(inner);
      end->add(outer);
      inner->end_annotation = end;
      outer->end_annotation = end;
      // Concepts point at each other and across sentences; none of these
      // pointers owns.
      inner->parents = std::make_unique<std::vector<Concept*>>();
      inner->parents->push_back(outer);
      for (Concept* earlier : all) inner->parents->push_back(earlier);
      outer->parents = std::make_unique<std::vector<Concept*>>(
          std::vector<Concept*>{inner});
      // Both concepts now hold the same store, and the pair added next goes into it. The store is
      // freed with its last holder, whichever concept dies first.
      inner->attributes.share_from_this(outer->attributes,
                                        ConceptAttributes::CAFT_None);
      inner->add("k", "v", kStoreWhenShared);
      all.push_back(inner);
      all.push_back(outer);
    }
    // Unlinking hands an annotation back to the caller.
    Sentence* first = annotation_cast<Sentence>(document.head);
    // Each sentence list runs outer, inner, token, end, so two links past the head lies the token.
    Annotation* token = first->annotations.unlink(
        first->annotations.head->next->next);
    EXPECT_EQ(destroyed, 0);
    // After unlink the list no longer frees the token. Without this delete the final count would
    // stay one short of made.
    delete token;
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, made);
}

// The five tokens go in as b, d, a, c, e, so that inserts at the head, in the middle and at the
// tail are all covered.
TEST(AnnotationModel, ListLinksAndEnds) {
  AnnotationCollection list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  auto* b = new Token(2, 3, "b");
  auto* d = new Token(6, 7, "d");
  list.push_back(b);
  list.push_back(d);
  auto* a = new Token(0, 1, "a");
  list.insert_before(b, a);  // the new head
  auto* c = new Token(4, 5, "c");
  list.insert_before(d, c);
  auto* e = new Token(8, 9, "e");
  list.insert_after(d, e);  // the new tail
  EXPECT_EQ(dump(list), "a b c d e");
  EXPECT_EQ(list.head, a);
  EXPECT_EQ(list.tail, e);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(a->prev, nullptr);
  EXPECT_EQ(e->next, nullptr);

  // Walking back along the previous links.
  std::string backwards;
  // Stepping back from the head has to give an iterator equal to end(), since that is what stops
  // this loop.
  for (RawPtrIterator it(list.tail); it != list.end(); --it) {
    backwards += static_cast<Token*>(*it)->literal;
  }
  EXPECT_EQ(backwards, "edcba");

  // Unlinking hands over ownership, hence the delete. Taking out both ends makes the list move
  // head and tail inwards and reset the outer links to null.
  delete list.unlink(a);
  delete list.unlink(e);
  EXPECT_EQ(list.head, b);
  EXPECT_EQ(list.tail, d);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(d->next, nullptr);
  // erase returns the successor: d after c, and null once d, the tail, is erased.
  EXPECT_EQ(list.erase(c), d);
  EXPECT_EQ(dump(list), "b d");
  EXPECT_EQ(b->next, d);
  EXPECT_EQ(d->prev, b);
  EXPECT_EQ(list.erase(d), nullptr);
  EXPECT_EQ(list.tail, b);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.tail, nullptr);
}

}  // namespace
}  // namespace kavero
}  // namespace zel
