// The compiler's entry: one whole compilation of rule sources into a
// compiled domain (the domain database and its "_inc" twin), answered by
// the compile-result report.
//
// Compile options (a JSON object):
//   "domains"        a folder: its ".kav" files (not those of subfolders)
//                    are the sources, and the output defaults to the
//                    folder's absolute path joined with "domain.dom";
//   "input_files"    source paths separated by "," (empty parts dropped);
//   "kav_base64"     one source as a base64 JSON string (always a full
//                    build);
//   "output_file"    the domain database to write;
//   "force"          always build fully, every lexicon stream rebuilt (the
//                    twin still records each source's lexicons, which the
//                    next incremental build compares with);
//   "unit_test"      run the rules' unit tests after the build, against
//                    the new pair before it takes the output's place: a
//                    domain whose tests fail is not put in place;
//   "disable_plugin_calls", "ignore_codes" (a decimal or "0x" hexadecimal
//                    bit set of diagnostic codes to drop), "retry" ("true":
//                    a failed incremental build is redone fully),
//                    "parse_only" (check and parse every source, build
//                    nothing and run no rule test: the answer is the same
//                    whatever the output holds).
// compile_options.h lists every key and what it takes: a value its option
// cannot read is an error that stops the compilation, an unknown key a
// warning.
//
// An output that is a source of the build, is not a regular file, or
// exists and is not a compiled domain (output_target.h) is refused with an
// error before anything is written; so is a build that could not put its
// result in place (a domain of another user in a sticky folder), and a
// source or output whose name, or the name its links lead to, is not
// UTF-8, or whose file name leaves no room for the names made from it.
//
// In folders that other users may write (base/shared_folder.h), nothing of
// another user's is compiled, read, waited on or built on: a source or a
// description of another user where anyone or a group the user is not in
// may write, a domain file, twin
// or lock file of another user where others may write, and an output
// folder in which another user may rename the owner's files
// (work_files.h output_folder_refusal) are errors naming the file and its
// owner (or the folder and why). What stands at the output's names is
// examined again once the compilation holds the lock, and the new pair is
// put in place over the owner's own files only (work_files.h
// WorkFilePlacement).
//
// Every source is read once (source_snapshot.h); the twin records the size
// and digest of the bytes each build compiled. A domain whose pair is sound
// and whose sources all hold the bytes recorded is what its sources say:
// the compilation writes nothing at all (not even its lock file), so such a
// domain also loads from a folder that may not be written. That verdict is
// given on the bytes read and stands only while the sources still hold
// them: they are checked again after it (changed_since_read), and a source
// rewritten in between is compiled as a changed one.
//
// Otherwise a build is incremental when the output exists, its pair is
// sound and of one build (incremental_base.h), and neither "force" nor
// "kav_base64" is given: it parses only the sources whose bytes differ
// from the recorded ones (and new ones), whatever their file times, works
// on copies of the pair (file_guard.h) and puts them in place only when it
// has succeeded. Otherwise the build is full: it writes a new pair and
// renames it over the output when complete. Both work in a work folder of
// their own (work_files.h), which nobody else may write; what compilations
// of the output that were killed left is cleared by the next one that
// holds the output's lock, also one that finds the domain up to date when
// there are such leftovers and the folder may be written. A
// source that changed while it was compiled (or, for a domain that the
// compilation before found up to date under the lock, after it was read)
// is named in a note of the report; the next compilation compiles it again. Log lines go to the
// compiler's loggers (id 4096).

#ifndef KAVERO_COMPILER_DRIVER_COMPILE_DRIVER_H_
#define KAVERO_COMPILER_DRIVER_COMPILE_DRIVER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/input_pool.h"

namespace zel {

class IOptions;

namespace compiler {

class Blackboard;
class FileGuard;
class SourceVisitor;

// Compiles the domain that the compile-option text (a JSON object)
// describes and returns the compile-result JSON text: {"return": true when
// no error was recorded, "sink": {source name or "app": [diagnostics]}}.
// The text lives in a per-thread buffer until the next compilation on the
// same thread. Diagnostics are reported inside the text; a runtime error
// that escapes the compile run is raised again as zel::FatalException with
// the same message, so the C interface reports it as a runtime error.
// Option text that is no JSON gives an empty option set.
// `changed`, when given, receives the canonical paths of the sources that
// hold other bytes after the compilation than it read (the notes of the
// report name them): the domain is what was read, not what they hold now.
// It stays as it was when the compilation ends before its sources are read.
const char* build_domain(const std::string& options,
                         std::vector<std::string>* changed = nullptr);

// The compile run over the option set. Runtime errors of a full build are
// reported in the text; those of an incremental build leave the call
// unless "retry" is "true" (zel::FatalException always leaves it).
const char* build_domain_(const std::shared_ptr<IOptions>& options,
                          std::vector<std::string>* changed = nullptr);

// One build into the guard's work file: the UTF-8 and variable checks, the
// syntax pass (over every source in a full build; in an incremental one,
// over those whose bytes differ from what the twin records), the database
// of the pass (`timestamp`: the domain file's time in nanoseconds, see
// file_time.h; -1 for a full build), the lexicon change
// detection (under "force" the lexicons are only recorded), the builder
// pass and finalisation (unless "parse_only"), then the unit tests when
// asked (never under "parse_only"), against the work file, and last the
// guard's save: a domain whose tests do not pass is not put in place, and
// the report says that the earlier domain stays. False when a pass or the
// tests recorded an error, or under "parse_only"; otherwise whether the
// domain file exists. `completely_built`, when given, tells whether the
// domain at the output is the one the build was asked for: built completely
// and put in place (a build that failed after it began writing, or whose
// tests did not pass, leaves it false), or for "parse_only" whether the
// check ran to its end.
bool build_domain_file(Blackboard& blackboard, FileGuard& guard, const InputPool& pool,
                       std::int64_t timestamp, bool full, bool* completely_built = nullptr);

// True when "unit_test" is off; otherwise the syntax of the sources is
// checked and the rule tests run over all sources against the guard's work
// file (loaded with the description beside the output): true when neither
// recorded an error.
bool run_unit_test_if_requested(Blackboard& blackboard, FileGuard& guard, const InputPool& pool);

// Runs the rule tests over every source of the pool against the domain
// named by the option "output_file" (the three-argument form: against the
// Blackboard's domain file as it stands), when "unit_test" is on.
void unitest_module(Blackboard& blackboard, const InputPool& pool);
void unitest_module(Blackboard& blackboard, const InputPool& pool,
                    std::shared_ptr<SourceVisitor>& sources);

// The option "unit_test" (default false).
bool can_execute_unit_test(const Blackboard& blackboard);

// Reads the driver's options into the Blackboard: the error-code mask.
void set_options(Blackboard& blackboard);

// The error-code mask: the complement of "ignore_codes", all ones without
// it or when its text is not one number (check_compile_options reports
// that as an error).
void set_error_code(Blackboard& blackboard);

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_COMPILE_DRIVER_H_
