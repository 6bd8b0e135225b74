// The analyzer and domain functions of the C interface.

#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "analysis/analyzer.h"
#include "analysis/analyzer_options.h"
#include "analysis/blackboard.h"
#include "api/analyzer_handle.h"
#include "api/guarded.h"
#include "api/handle_accessors.h"
#include "api/handles.h"
#include "api/kavero.h"
#include "api/return_conventions.h"
#include "base/exception.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"

using zel::api::guarded;
using zel::api::handle_of;

namespace {

// zel::Exception is built here from a string stream, so the plain message goes through one first.
// Control never comes back, so callers need no return after it.
[[noreturn]] void fail(const char* message) {
  std::ostringstream text;
  text << message;
  throw zel::Exception(text);
}

// Releases a handle made within a call that then fails.
struct ReleaseOnFailure {
  // Takes over the reference that the new object starts with; no further reference is added here.
  explicit ReleaseOnFailure(zel::api::Object* object) : object(object) {}
  // Runs on every way out of the scope, an exception included. The null check makes it a no-op
  // once release() has handed the object on.
  ~ReleaseOnFailure() {
    if (object != nullptr) object->dec_ref();
  }
  // Called on the success path only: clearing the pointer keeps the destructor from dropping the
  // reference that the caller is about to receive.
  zel::api::Object* release() {
    zel::api::Object* kept = object;
    object = nullptr;
    return kept;
  }
  zel::api::Object* object;
};

}  // namespace

extern "C" {

// Options are read and checked before the language module is requested, so a rejected option stops
// the call before any handle is made.
ZEL_API_EXPORT zel_object* zel_api_get_analyzer(zel_object* engine, const char* options,
                                                size_t /*options_length*/,
                                                zel_exception* error) {
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    zel::kavero::Engine& runtime = zel::api::engine_of(engine);
    std::shared_ptr<zel::IOptions> set = zel::api::options_of(options);
    zel::kavero::check_analyzer_options(*set, "analyzer option");
    // The option set is passed as a copy of the shared pointer because it is still needed below,
    // where it is moved into the handle.
    std::shared_ptr<zel::kavero::LanguageModule> module = runtime.get_language_module(set);
    // shared_from_this needs an engine that a shared pointer already owns; the analyzer then gets
    // a share of it instead of a bare pointer.
    std::shared_ptr<zel::kavero::Engine> shared = runtime.shared_from_this();
    return (new zel::api::Analyzer(std::move(shared), std::move(module), std::move(set)))
        ->handle();
  });
}

ZEL_API_EXPORT int zel_api_analyze_filename(zel_object* analyzer, char* buffer, size_t* size,
                                            zel_exception* error) {
  return guarded(error, 0, [&] {
    return zel::api::copy_after_probe(
        handle_of<zel::api::Analyzer>(analyzer).analyzer->filename(), buffer, size);
  });
}

ZEL_API_EXPORT zel_object* zel_api_analyze_document(zel_object* analyzer, const char* text,
                                                    size_t length, const char* options,
                                                    size_t /*options_length*/,
                                                    zel_exception* error) {
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    zel::api::Analyzer* handle = &handle_of<zel::api::Analyzer>(analyzer);
    // A null text counts as an empty document only when the length is 0; null with length 5 throws
    // before anything is allocated.
    if (text == nullptr && length != 0) {
      throw std::logic_error("zel_api_analyze_document: a null text with a non-zero length");
    }
    std::shared_ptr<zel::IOptions> set = zel::api::options_of(options);
    // The document's options are checked together with those of the analyzer. This has to come
    // before the set is moved into the blackboard handle below.
    zel::kavero::check_analyzer_options(*set, "document option",
                                        handle->analyzer->options().get());
    // The guard owns the new handle while the analysis runs. If generate throws, unwinding drops
    // the reference, so no half-filled result is left behind.
    ReleaseOnFailure result(new zel::api::Blackboard(handle, std::move(set), text, length));
    // The analysis gets an empty string in place of a null text, while the handle above was given
    // the pointer as the caller passed it.
    handle->analyzer->generate(*static_cast<zel::api::Blackboard*>(result.object)->blackboard,
                               text == nullptr ? "" : text, length);
    return result.release()->handle();
  });
}

// Analyses a result that already exists, in place. The handle returned is the one passed in and no
// reference is added here, so it does not stand for a second object to release.
ZEL_API_EXPORT zel_object* zel_api_analyze_result(zel_object* analyzer, zel_object* result,
                                                  zel_exception* error) {
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    zel::kavero::Analyzer& runtime = *handle_of<zel::api::Analyzer>(analyzer).analyzer;
    runtime.generate(zel::api::blackboard_of(result));
    return result;
  });
}

ZEL_API_EXPORT zel_object* zel_api_load_domain(zel_object* engine, const char* name,
                                               const char* options, size_t /*options_length*/,
                                               zel_exception* error) {
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    zel::kavero::Engine* runtime = &zel::api::engine_of(engine);
    std::shared_ptr<zel::IOptions> set = zel::api::options_of(options);
    // Stops a null name before it reaches the domain handle's constructor.
    if (name == nullptr) throw std::logic_error("zel_api_load_domain: a null domain name");
    return (new zel::api::Domain(runtime->shared_from_this(), name, set))->handle();
  });
}

ZEL_API_EXPORT int zel_api_domain_filename(zel_object* domain, char* buffer, size_t* size,
                                           zel_exception* error) {
  return guarded(error, 0, [&] {
    const zel::kavero::Domain* runtime = &zel::api::domain_of(domain);
    // Both the list and its first entry's pointer are tested before use, so a domain without a
    // file gives an error. With several entries, only the first one's file name is reported.
    if (runtime->domains.empty() || !runtime->domains.front().second) {
      fail("The domain holds no domain file.");
    }
    return zel::api::copy_after_probe(runtime->domains.front().second->get_sqlite_filename(),
                                      buffer, size);
  });
}

// Like zel_api_analyze_result, this works on the given result and returns the same handle, here
// after running the domain over it.
ZEL_API_EXPORT zel_object* zel_api_domain_process(zel_object* domain, zel_object* result,
                                                  zel_exception* error) {
  return guarded(error, static_cast<zel_object*>(nullptr), [&] {
    zel::kavero::Domain& runtime = zel::api::domain_of(domain);
    runtime.process(zel::api::blackboard_of(result));
    return result;
  });
}

}  // extern "C"
