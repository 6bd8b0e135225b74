// The language-identification functions of the C interface.

#include <string>

#include "api/guarded.h"
#include "api/handle_accessors.h"
#include "api/handles.h"
#include "api/kavero.h"
#include "api/lid_result.h"
#include "api/return_conventions.h"
#include "engine/engine.h"
#include "language/lid_handle.h"

using zel::api::guarded;
using zel::api::handle_of;
using zel::api::text_of;

namespace {

// Object::checked compares the handle's kind word with Lid::kKind before the cast and raises
// zel::Exception for null or another kind, so this is called only inside guarded().
zel::kavero::Lid& lid_of(zel_object* lid) { return handle_of<zel::kavero::Lid>(lid); }

}  // namespace

extern "C" {

// The length of the options is ignored: options_of() gets the pointer alone. The new object starts
// with one reference, which goes to the host with the handle.
ZEL_API_EXPORT zel_object* zel_api_get_lid_engine(zel_object* engine, const char* options,
                                                  size_t /*options_length*/,
                                                  zel_exception* error) {
  // The cast gives the fallback the handle's type; a bare nullptr would have the type
  // std::nullptr_t.
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    zel::kavero::Engine& runtime = zel::api::engine_of(engine);
    return (new zel::kavero::Lid(&runtime, zel::api::options_of(options)))->handle();
  });
}

ZEL_API_EXPORT size_t zel_api_language_identification(zel_object* lid, const char* text,
                                                      size_t length, char* buffer,
                                                      size_t buffer_length,
                                                      zel_exception* error) {
  return guarded(error, static_cast<size_t>(0), [&] {
    const zel::kavero::Lid& identifier = lid_of(lid);
    // A local copy: the pointer handed to the identifier is good only until the lambda returns.
    const std::string document = text_of(text, length, "zel_api_language_identification");
    return zel::api::copy_cut(identifier.lid(document.data(), document.size()), buffer,
                              buffer_length);
  });
}

ZEL_API_EXPORT zel_object* zel_api_language_identification_section(zel_object* lid,
                                                                   const char* text,
                                                                   size_t length,
                                                                   zel_exception* error) {
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    const zel::kavero::Lid& identifier = lid_of(lid);
    const std::string document = text_of(text, length, "zel_api_language_identification_section");
    std::string sections = identifier.language_sections(document.data(), document.size());
    // The JSON text moves into the result object, so it outlives both the input copy and this
    // call.
    return (new zel::kavero::LidResult(std::move(sections)))->handle();
  });
}

// The pointer leads into the result's own constant string, so it stays good only until the last
// reference to the section handle is dropped. A null section raises "Section result has not been
// initialized."
ZEL_API_EXPORT const char* zel_api_language_identification_section_json(
    zel_object* section, zel_exception* error) {
  return guarded(error, "",
                 [&] { return handle_of<zel::kavero::LidResult>(section).json.c_str(); });
}

}  // extern "C"
