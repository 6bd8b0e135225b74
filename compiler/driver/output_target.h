// Whether a path may be the output of a compilation.
//
// A build replaces its output and the output's twin (the name with "_inc"
// appended) by new files. So that compiling never destroys a file that is
// not a compiled domain, an output is refused, before anything is written,
// when it or its twin
//   - is one of the build's sources (the same file, links followed);
//   - exists and is not a regular file (a folder, FIFO, device, socket;
//     links followed);
// when the output exists, is not empty and is not a compiled domain of this
// library (a database whose version record "sdk_version" holds a version,
// or a damaged database file beside a twin that is one too);
// and when the twin exists, is not empty and is not a database file (a
// twin is only read by builds, which rebuild a damaged one fully). A missing or empty file holds
// nothing that could be lost.

#ifndef KAVERO_COMPILER_DRIVER_OUTPUT_TARGET_H_
#define KAVERO_COMPILER_DRIVER_OUTPUT_TARGET_H_

#include <filesystem>
#include <string>

#include "base/input_pool.h"

namespace zel {
namespace compiler {

// Why `output` may not be written by a build of `sources`; empty when it
// may. Reads the files (read-only) and writes nothing.
std::string output_refusal(const std::filesystem::path& output, const InputPool& sources);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_OUTPUT_TARGET_H_
