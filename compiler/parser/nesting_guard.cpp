/*
 * Keeps the count of open levels in the context's nesting_depth, raised on construction and
 * lowered on destruction.
 */
#include "compiler/parser/nesting_guard.h"

#include <string>

#include "compiler/parser/diagnostics.h"
#include "compiler/parser/parse_exception.h"

namespace zel {
namespace compiler {

namespace {

// Where the calling thread's level kMaxNesting + 1 starts.
thread_local SourceIterator first_level_past_limit;

}  // namespace

NestingLevel::NestingLevel(const SourceIterator& where) {
  int& depth = get_ctx().nesting_depth;
  // With 200 levels open, level 201 is still admitted; its start is kept for the report that level
  // 202 triggers.
  if (depth == kMaxNesting) first_level_past_limit = where;
  if (depth > kMaxNesting) {
    const SourceIterator& at = first_level_past_limit;
    const auto [line, column] = get_location(SourceRange(at, at));
    compiler_error("Nesting too deep: more than " + std::to_string(kMaxNesting) +
                       " levels of groups, captures, brackets or namespaces",
                   line, column, std::string(), 0);
    // Thrown before the increment, since no destructor runs for an object whose constructor
    // throws.
    throw ParseException();
  }
  ++depth;
}

NestingLevel::~NestingLevel() { --get_ctx().nesting_depth; }

}  // namespace compiler
}  // namespace zel
