// The language a compilation of a domain analyses with, and the folders it
// finds languages in, as a program that compiles a domain for its own use
// chooses them: kavero-analyze for --compile, and the domain loader for a
// domain folder whose sources changed. The language decides the checks of
// lexicon entries (those its tokenizer splits never match, warning 0x4000),
// their stems and the rule tests, and the twin records it
// (compile_conditions.h): a domain compiled again under another language,
// or none, is built fully and reports other warnings. So both choose the
// same way: the compile options' own "language" and folders ("morvik",
// "root_path") when they name them, otherwise the program's own.
//
// Header only, over the JSON library alone: kavero-analyze links nothing
// but the C interface.

#ifndef KAVERO_COMPILER_DRIVER_COMPILE_LANGUAGE_H_
#define KAVERO_COMPILER_DRIVER_COMPILE_LANGUAGE_H_

#include <string>

#include <nlohmann/json.hpp>

namespace zel {
namespace compiler {

// A program's own language and resource folders. Empty texts name nothing.
struct CompileLanguage {
  // A language name or a ".language" file, as an analyzer takes it.
  std::string language;
  // The resource folders, separated by ":", and the root folder.
  std::string morvik;
  std::string root_path;
};

// Completes the compile options with the program's own language and
// folders: options that name "morvik" or "root_path" keep their folders
// (both, as the compilation's engine takes them together), options that
// name "language" keep their language. A language the compilation cannot
// load is an error of its report that names it.
inline void add_compile_language(nlohmann::json& options, const CompileLanguage& own) {
  if (!options.contains("morvik") && !options.contains("root_path")) {
    if (!own.morvik.empty()) options["morvik"] = own.morvik;
    if (!own.root_path.empty()) options["root_path"] = own.root_path;
  }
  if (!options.contains("language") && !own.language.empty()) {
    options["language"] = own.language;
  }
}

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_COMPILE_LANGUAGE_H_
