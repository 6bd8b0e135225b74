/*
 * Follows a host's handle to the runtime object it holds. The exported functions use
 * handle_or_null and answer a bad handle with null; the others use handle_of, which throws, so
 * they belong inside a guarded body. Both lend the object without taking a share, so it must be
 * kept alive elsewhere.
 */
#include "api/handle_accessors.h"

#include "api/handles.h"
#include "api/kavero.h"

extern "C" {

ZEL_API_EXPORT zel::kavero::Engine* get_engine(zel_object* engine) {
  zel::api::Engine* handle = zel::api::handle_or_null<zel::api::Engine>(engine);
  // The handle keeps its share, so the receiver must not delete the pointer.
  return handle == nullptr ? nullptr : handle->engine.get();
}

ZEL_API_EXPORT zel::kavero::Domain* get_domain(zel_object* domain) {
  zel::api::Domain* handle = zel::api::handle_or_null<zel::api::Domain>(domain);
  return handle == nullptr ? nullptr : handle->domain.get();
}

ZEL_API_EXPORT zel::kavero::Blackboard* get_blackboard(zel_object* result) {
  zel::api::Blackboard* handle = zel::api::handle_or_null<zel::api::Blackboard>(result);
  return handle == nullptr ? nullptr : handle->blackboard.get();
}

}  // extern "C"

namespace zel {
namespace api {

kavero::Engine& engine_of(zel_object* engine) {
  return *handle_of<Engine>(engine).engine;
}

kavero::Domain& domain_of(zel_object* domain) {
  return *handle_of<Domain>(domain).domain;
}

kavero::Blackboard& blackboard_of(zel_object* result) {
  return *handle_of<Blackboard>(result).blackboard;
}

}  // namespace api
}  // namespace zel
