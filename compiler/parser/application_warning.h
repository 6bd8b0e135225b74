// Warnings that belong to no source of a compilation (about its options,
// say), stored under "app" beside the application errors and notes of
// diagnostics.h.

#ifndef KAVERO_COMPILER_PARSER_APPLICATION_WARNING_H_
#define KAVERO_COMPILER_PARSER_APPLICATION_WARNING_H_

#include <cstdint>
#include <string>

namespace zel {
namespace compiler {

// Records the warning under "app" with its code, unless the Blackboard's
// error-code mask drops the code (then false). Raises std::logic_error on
// a thread with no bound Blackboard.
bool application_warning(const std::string& message, std::int64_t code);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_APPLICATION_WARNING_H_
