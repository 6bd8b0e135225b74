// What the compile options take, and their check before a compilation.
//
// One compile-option set is read by the driver, the compiler Blackboard,
// the lexicon builder and the rule tests (which hand "language", "morvik"
// and "root_path" on to their engine). kCompileOptions lists every key
// they read. A value that its option cannot read stops the compilation
// with an error naming the option and what it takes: it would otherwise be
// taken for the default, or read in part. A key that no reader knows gets
// a warning (kUnknownOptionCode) naming it, and the nearest known key when
// it looks mistyped; the compilation goes on, since a set may be shared
// with readers of other options.

#ifndef KAVERO_COMPILER_DRIVER_COMPILE_OPTIONS_H_
#define KAVERO_COMPILER_DRIVER_COMPILE_OPTIONS_H_

#include <cstdint>
#include <vector>

#include "base/option_checks.h"

namespace zel {
namespace compiler {

class Blackboard;

constexpr std::int64_t kUnknownOptionCode = 0x2000;

// Every compile option and what it takes.
const std::vector<OptionRule>& compile_option_rules();

// Reports the problems of the Blackboard's options under "app" (errors
// and warnings; see above); false when a value cannot be read. The
// warnings follow the Blackboard's error-code mask, so "ignore_codes" must
// be set first.
bool check_compile_options(Blackboard& blackboard);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_COMPILE_OPTIONS_H_
