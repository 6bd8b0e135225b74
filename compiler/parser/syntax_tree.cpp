#include "compiler/parser/syntax_tree.h"

#include <sstream>

#include "compiler/parser/source_range.h"

namespace zel {
namespace compiler {
namespace ast {
namespace node {

std::string AssignCaptureGroup::identifier() const {
  std::ostringstream out;
  out << uri_ << "(" << attributes_ << ")";
  return out.str();
}

bool operator==(const AssignCaptureGroup& a, const AssignCaptureGroup& b) {
  return a.uri_ == b.uri_ && a.attributes_ == b.attributes_;
}

bool operator!=(const AssignCaptureGroup& a, const AssignCaptureGroup& b) { return !(a == b); }

namespace {

// The parts of a names text between commas, as [begin, end) byte ranges;
// a part with nothing but blanks between its commas names nothing and is
// left out (the parser reports it).
std::vector<std::pair<std::size_t, std::size_t>> name_parts(const std::string& names) {
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  std::size_t begin = 0;
  while (begin <= names.size()) {
    std::size_t end = names.find(',', begin);
    if (end == std::string::npos) end = names.size();
    std::size_t first = begin;
    while (first < end && is_source_blank(names[first])) ++first;
    if (first < end) parts.emplace_back(begin, end);
    begin = end + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::size_t> defined_name_offsets(const std::string& names) {
  std::vector<std::size_t> offsets;
  for (auto [begin, end] : name_parts(names)) {
    std::size_t first = begin;
    while (first < end && is_source_blank(names[first])) ++first;
    offsets.push_back(first < end ? first : begin);
  }
  return offsets;
}

std::vector<DefinedName> defined_names(const AnnotationDefinition& statement) {
  std::vector<DefinedName> defined;
  for (auto [begin, end] : name_parts(statement.names)) {
    DefinedName name;
    name.name = trim_source_blanks(statement.names.substr(begin, end - begin));
    if (defined.size() < statement.name_places.size()) {
      name.place = statement.name_places[defined.size()];
    } else {
      name.place.line = statement.line;
    }
    defined.push_back(std::move(name));
  }
  return defined;
}

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace zel
