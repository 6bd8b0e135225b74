#include "api/object.h"

#include <sstream>
#include <string>

#include "base/exception.h"

namespace zel {
namespace api {

namespace {

// The message of a null handle of the kind, as the C interface has always
// worded it ("Engine has not been initialized.").
std::string not_initialized(HandleKind kind) {
  std::string name = handle_kind_name(kind);
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name + " has not been initialized.";
}

// "an engine", "a result".
std::string with_article(const char* name) {
  const char first = name[0];
  const bool vowel = first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u';
  return std::string(vowel ? "an " : "a ") + name;
}

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw Exception(message);
}

}  // namespace

const char* handle_kind_name(HandleKind kind) {
  switch (kind) {
    case HandleKind::kEngine:
      return "engine";
    case HandleKind::kAnalyzer:
      return "analyzer";
    case HandleKind::kResult:
      return "result";
    case HandleKind::kDomain:
      return "domain";
    case HandleKind::kLanguageIdentifier:
      return "language identifier";
    case HandleKind::kSectionResult:
      return "section result";
    case HandleKind::kFilter:
      return "filter";
    case HandleKind::kNone:
      break;
  }
  return "";
}

Object::Object(HandleKind kind) {
  reserved = static_cast<uint32_t>(kind);
  ref_count = 1;
}

Object::~Object() { reserved = static_cast<uint32_t>(HandleKind::kNone); }

// A handle that was released points at freed memory. Reading its kind word
// is the one deliberate look at memory that may be gone, so the address
// sanitizer is told not to report it (the word was cleared before the
// memory was freed, so a released handle reads as kNone while its memory
// sits unused). Not inlined, so that the attribute holds wherever it is
// called from.
__attribute__((no_sanitize_address, noinline)) HandleKind Object::kind_of(
    const zel_object* handle) {
  if (handle == nullptr) return HandleKind::kNone;
  return static_cast<HandleKind>(__atomic_load_n(&handle->reserved, __ATOMIC_RELAXED));
}

Object* Object::checked(zel_object* handle, HandleKind kind) {
  if (handle == nullptr) fail(not_initialized(kind));
  const HandleKind found = kind_of(handle);
  if (found == kind) return from_handle(handle);
  const char* found_name = handle_kind_name(found);
  if (*found_name == '\0') {
    fail("Not " + with_article(handle_kind_name(kind)) +
         " handle: the handle was released or was not made by this library.");
  }
  fail("Not " + with_article(handle_kind_name(kind)) + " handle: " + with_article(found_name) +
       " handle was given.");
}

Object* Object::checked_any(zel_object* handle) {
  if (handle == nullptr) return nullptr;
  if (*handle_kind_name(kind_of(handle)) == '\0') {
    fail("Not a handle: the handle was released or was not made by this library.");
  }
  return from_handle(handle);
}

// The count lives in a C struct, so it is a plain integer changed through
// the compiler's atomic built-ins rather than a std::atomic member.
uint32_t Object::add_ref() {
  return __atomic_fetch_add(&ref_count, 1u, __ATOMIC_ACQ_REL);
}

uint32_t Object::dec_ref() {
  const uint32_t before = __atomic_fetch_sub(&ref_count, 1u, __ATOMIC_ACQ_REL);
  if (before == 1) {
    // Cleared before the memory goes, so that a later use of the handle
    // finds no kind.
    __atomic_store_n(&reserved, static_cast<uint32_t>(HandleKind::kNone), __ATOMIC_RELAXED);
    delete this;
  }
  return before - 1;
}

}  // namespace api
}  // namespace zel
