/*
 * Builds the engine, result and domain handles: each constructor gives Object its kind, then
 * creates the runtime object, which needs the full class that handles.h merely declares. If that
 * creation throws, no handle comes into being.
 */
#include "api/handles.h"

#include <utility>

#include "analysis/blackboard.h"
#include "api/analyzer_handle.h"
#include "domain/domain.h"
#include "engine/engine.h"

namespace zel {
namespace api {

Engine::Engine(std::shared_ptr<IOptions> options)
    : Object(kKind), engine(std::make_shared<kavero::Engine>(std::move(options))) {}

Engine::~Engine() = default;

Blackboard::Blackboard(Analyzer* analyzer, std::shared_ptr<IOptions> options, const char* text,
                       uint64_t length)
    : Object(kKind),
      blackboard(
          std::make_shared<kavero::Blackboard>(analyzer, std::move(options), text, length)) {}

Blackboard::~Blackboard() = default;

// The engine share is moved on to the runtime domain, while the options stay the caller's.
Domain::Domain(std::shared_ptr<kavero::Engine> engine, const char* name,
               const std::shared_ptr<IOptions>& options)
    : Object(kKind), domain(std::make_shared<kavero::Domain>(std::move(engine), name, options)) {}

Domain::~Domain() = default;

}  // namespace api
}  // namespace zel
