/*
 * Forwards both questions about a text to one identifier store, which the constructor creates and
 * a checked accessor hands out.
 */
#include "language/lid_handle.h"

#include <sstream>

#include "base/fatal_exception.h"

namespace zel {
namespace kavero {

Lid::Lid(EngineInterface* engine, const std::shared_ptr<IOptions>& options)
    : api::Object(kKind), options_(options), store_(::zel::lid::createStore(engine, options)) {
  // Called for its check alone: a null store raises FatalException here, so construction fails
  // rather than the first question.
  store();
}

Lid::~Lid() = default;

const ::zel::lid::LIDStoreInterface& Lid::store() const {
  if (!store_) {
    std::ostringstream message;
    message << "Lid engine not initialized.";
    throw FatalException(message);
  }
  return *store_;
}

std::string Lid::lid(const char* text, unsigned long length) const {
  return store().identify_language(text, length).language;
}

std::string Lid::language_sections(const char* text, unsigned long length) const {
  return store().identify_language_sections(text, length);
}

}  // namespace kavero
}  // namespace zel
