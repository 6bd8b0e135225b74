#include "matcher/stream_encoding.h"

#include "analysis/blackboard.h"
#include "domain/domain_facade.h"

namespace zel {
namespace kavero {

namespace {

// The first token from `a` on in its list, looking at a few annotations at
// most (null when there is none among them): for prefetching only.
Token* token_from(Annotation* a) {
  for (int k = 0; k < 4 && a != nullptr; ++k, a = a->next) {
    if (a->kind == kTokenKind) return static_cast<Token*>(a);
  }
  return nullptr;
}

// The list of entered sentences of the thread's last visitor, empty, kept
// for the next: a visitor is made per document.
std::vector<Sentence*>& spare_entered() {
  thread_local std::vector<Sentence*> spare;
  return spare;
}

}  // namespace

DispatchVisitor::DispatchVisitor(std::shared_ptr<idstrm::TokenEncoder> tokens,
                                 std::shared_ptr<idstrm::ConceptEncoder> concepts)
    : Visitor<DispatchVisitor>(this), tokens_(std::move(tokens)), concepts_(std::move(concepts)) {
  entered_.swap(spare_entered());
}

DispatchVisitor::~DispatchVisitor() {
  entered_.clear();
  spare_entered().swap(entered_);
}

void DispatchVisitor::set_sentence(Sentence* sentence) {
  sentence_ = sentence;
  if (tokens_) tokens_->begin_sentence(sentence);
  if (concepts_) concepts_->current_sentence = sentence;
}

bool DispatchVisitor::visit(const AnnotationCollection& list) {
  // The list's links are not const: the walk writes the ids it finds.
  for (Annotation* a = list.head; a != nullptr; a = a->next) {
    switch (a->kind) {
      case kTokenKind:
        if (tokens_ && sentence_ != nullptr) {
          auto& token = static_cast<Token&>(*a);
          Token* next = token_from(a->next);
          tokens_->prefetch(next, next != nullptr ? token_from(next->next) : nullptr);
          const IdRange ids = tokens_->encode(token, *sentence_);
          copy_.add(&token, ids.begin(), ids.end());
        }
        break;
      case kConceptKind:
        if (concepts_ && sentence_ != nullptr) {
          auto& concept_annotation = static_cast<Concept&>(*a);
          concepts_->current_concept = &concept_annotation;
          concepts_->encode(concept_annotation, *sentence_);
        }
        break;
      case kSentenceKind: {
        Sentence* outer = sentence_;
        auto& sentence = static_cast<Sentence&>(*a);
        // The sentence's token copy is gathered anew while its list is
        // walked, and taken at its size when the walk leaves it (the copy
        // of a sentence around it, were there one, is kept aside
        // meanwhile).
        EncodedTokens::Builder outer_copy;
        if (tokens_) {
          if (outer != nullptr) outer_copy = std::move(copy_);
          copy_.clear();
          entered_.push_back(&sentence);
        }
        set_sentence(&sentence);
        visit(sentence.annotations);
        set_sentence(outer);
        if (tokens_) {
          sentence.mutable_encoded_tokens().assign(copy_);
          if (outer != nullptr) copy_ = std::move(outer_copy);
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

void DispatchVisitor::finish() {
  const uint64_t encoded = idstrm::tokens_encoded();
  for (Sentence* sentence : entered_) sentence->mutable_encoded_tokens().stamp(encoded);
  entered_.clear();
}

ClearEncodedStreamVisitor::ClearEncodedStreamVisitor() : Visitor<ClearEncodedStreamVisitor>(this) {}

ClearEncodedStreamVisitor::~ClearEncodedStreamVisitor() = default;

bool ClearEncodedStreamVisitor::visit(const AnnotationCollection& list) {
  for (Annotation* a = list.head; a != nullptr; a = a->next) {
    switch (a->kind) {
      case kTokenKind:
        static_cast<Token&>(*a).encodings.clear();
        break;
      case kConceptKind:
        static_cast<Concept&>(*a).encoding = 0;
        break;
      case kSentenceKind: {
        auto& sentence = static_cast<Sentence&>(*a);
        sentence.end_run();
        visit(sentence.annotations);
        break;
      }
      default:
        break;
    }
  }
  return true;
}

bool encode_stream(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain) {
  std::shared_ptr<idstrm::TokenEncoder> tokens;
  if (domain->token_encoder && domain->token_encoder->fst()) {
    tokens = std::make_shared<idstrm::TokenEncoder>(domain->token_encoder->search_arcs(),
                                                    *domain->token_encoder->symbols());
  }
  std::shared_ptr<idstrm::ConceptEncoder> concepts;
  if (!domain->concept_ids.empty()) {
    concepts = std::make_shared<idstrm::ConceptEncoder>(domain->concept_ids);
  }
  if (!blackboard.annotations) return true;
  DispatchVisitor visitor(tokens, concepts);
  visitor.visit(*blackboard.annotations);
  visitor.finish();
  return true;
}

void clear_encoded_stream(Blackboard& blackboard) {
  if (!blackboard.annotations) return;
  ClearEncodedStreamVisitor visitor;
  visitor.visit(*blackboard.annotations);
}

}  // namespace kavero
}  // namespace zel
