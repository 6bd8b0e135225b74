// The base of every object behind a C-interface handle.
//
// The host holds a pointer to the zel_object part, which sits right after
// the virtual-table pointer; from_handle() steps back to the object. An
// object is made with one reference; add_ref() and dec_ref() move the count
// atomically, and the call that drops it to 0 deletes the object through its
// virtual destructor, releasing whatever the handle holds.
//
// The reserved word of zel_object carries the handle's kind. Every function
// of the C interface checks it before it follows a handle, so that a handle
// of the wrong kind, a released one or a stray pointer is answered with an
// error record (code 1) instead of being cast blindly. The kinds are
// distinct 32-bit patterns, unlikely to turn up by chance, and the word is
// cleared when the object goes: a handle used after its release is caught
// in the common case, where its memory was not handed out again (reading
// it is still undefined behaviour in C; the check is a safety net, not a
// licence).

#ifndef KAVERO_API_OBJECT_H_
#define KAVERO_API_OBJECT_H_

#include <cstdint>

#include "api/zel_object.h"

namespace zel {
namespace api {

enum class HandleKind : uint32_t {
  kNone = 0,  // a released object
  kEngine = 0x4B560A01u,
  kAnalyzer = 0x4B560A02u,
  kResult = 0x4B560A03u,
  kDomain = 0x4B560A04u,
  kLanguageIdentifier = 0x4B560A05u,
  kSectionResult = 0x4B560A06u,
  kFilter = 0x4B560A07u,
};

// The kind's name as messages use it ("engine", "section result"); the
// empty text for a word that is no kind.
const char* handle_kind_name(HandleKind kind);

class Object : public zel_object {
 public:
  explicit Object(HandleKind kind);
  virtual ~Object();

  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The handle the host sees.
  zel_object* handle() { return this; }

  // The object behind a handle; null for null. Unchecked: for handles the
  // library itself just made.
  static Object* from_handle(zel_object* handle) {
    return handle == nullptr ? nullptr : static_cast<Object*>(handle);
  }

  // The object behind a handle of the kind. Raises zel::Exception (code 1
  // at the C interface): "Engine has not been initialized." and its
  // likes for a null handle, and a message naming the expected kind for a
  // handle of another kind, a released one or one that is no handle.
  static Object* checked(zel_object* handle, HandleKind kind);

  // The object behind a handle of any kind; null for a null handle. Raises
  // zel::Exception for a handle that carries no kind (released or no
  // handle).
  static Object* checked_any(zel_object* handle);

  // The kind word of a handle; kNone for a null one. A released handle
  // gives kNone or whatever its memory now holds.
  static HandleKind kind_of(const zel_object* handle);

  HandleKind kind() const { return static_cast<HandleKind>(reserved); }

  // Adds one reference; returns the count before.
  uint32_t add_ref();

  // Removes one reference; returns the count left. At 0 the kind word is
  // cleared and the object deleted; it must not be touched again.
  uint32_t dec_ref();
};

// The handle object of class T (which names its kind as T::kKind) behind
// a handle, checked as Object::checked does.
template <typename T>
T& handle_of(zel_object* handle) {
  return *static_cast<T*>(Object::checked(handle, T::kKind));
}

// The same, but null for a null handle or one of another kind, without an
// error: for the accessors that plugins call, which have no error record.
template <typename T>
T* handle_or_null(zel_object* handle) {
  if (Object::kind_of(handle) != T::kKind) return nullptr;
  return static_cast<T*>(Object::from_handle(handle));
}

}  // namespace api
}  // namespace zel

#endif  // KAVERO_API_OBJECT_H_
