// Reference counting of the C interface's handles. A null handle is
// answered with 0 and nothing else; a handle that carries no kind
// (released, or not made by the library) with 0 and code 1 in the record,
// which these functions write for that fault only.

#include "api/guarded.h"
#include "api/kavero.h"
#include "api/object.h"

using zel::api::guarded;
using zel::api::Object;

extern "C" {

ZEL_API_EXPORT zel_object* zel_api_construct(zel_object* handle, zel_exception* error) {
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    Object* object = Object::checked_any(handle);
    return object == nullptr ? nullptr : object->handle();
  });
}

ZEL_API_EXPORT uint32_t zel_api_add_ref(zel_object* handle, zel_exception* error) {
  return guarded(error, 0u, [&] {
    Object* object = Object::checked_any(handle);
    return object == nullptr ? 0u : object->add_ref();
  });
}

ZEL_API_EXPORT uint32_t zel_api_dec_ref(zel_object* handle, zel_exception* error) {
  return guarded(error, 0u, [&] {
    Object* object = Object::checked_any(handle);
    return object == nullptr ? 0u : object->dec_ref();
  });
}

}  // extern "C"
