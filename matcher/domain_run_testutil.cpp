/*
 * Sets up a domain and a document so that tests and benchmarks can run rules on them. The
 * constructor writes the domain to a scratch folder and loads it from there; load() then prepares
 * a new blackboard, and can be called again to run the same domain on another text. load() has to
 * come before dump(), which reads the document it built.
 */
#include "matcher/domain_run_testutil.h"

#include <ctime>

#include <stdexcept>

#include "analysis/blackboard_testutil.h"
#include "domain/domain_loader.h"
#include "matcher/compiled_domain_testutil.h"
#include "matcher/stream_encoding.h"

namespace zel {
namespace kavero {
namespace testing {

DomainRun::DomainRun(const std::string& domain_text) {
  // The file has to exist before load_domain() looks for "d" in the folder.
  write_compiled_domain(domain_text, folder.path() / "d.dom");
  domain = std::make_shared<DomainFacade>("d");
  if (!load_domain(*domain, {folder.str()}, "d")) {
    throw std::runtime_error("the test domain was not loaded");
  }
}

void DomainRun::load(const std::string& document_text, const std::string& document_options,
                     const std::string& analyzer_options) {
  blackboard = zel::testing::make_blackboard(document_options, analyzer_options);
  document = zel::testing::build_document(document_text);
  zel::testing::load_document(*blackboard, document);
  // The domain is made current before the document's tokens are encoded for it.
  blackboard->set_current_domain(domain);
  encode_stream(*blackboard, domain);
}

std::string DomainRun::dump() const {
  return zel::testing::dump(*document.sentences,
                            zel::testing::kDumpAttributes | zel::testing::kDumpFlags);
}

const RuleCollectionBase& DomainRun::collection(const std::string& qualified_name) const {
  for (const auto& entry : domain->rule_collections) {
    // Compares the collection's own qualified name, not the key it is stored under. The reference
    // points into `domain` and is valid as long as that holds the collection.
    if (entry.second.qualified_name == qualified_name) return entry.second;
  }
  throw std::runtime_error("no collection " + qualified_name);
}

double thread_seconds() {
  // Counts processor time of the calling thread only, so waiting adds nothing; 2 s and 500000000
  // ns give 2.5. Use the difference of two calls made on one thread.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

size_t count_concepts(const Blackboard& blackboard) {
  size_t concepts = 0;
  for (const Annotation* s = blackboard.annotations->head; s != nullptr; s = s->next) {
    const Sentence* sentence = annotation_cast<Sentence>(s);
    if (sentence == nullptr) continue;
    for (const Annotation* a = sentence->annotations.head; a != nullptr; a = a->next) {
      // The comparison adds 1 for a concept and 0 for any other annotation.
      concepts += a->kind == kConceptKind;
    }
  }
  return concepts;
}

}  // namespace testing
}  // namespace kavero
}  // namespace zel
