/*
 * Turns rule source text into a numbered syntax tree, and a rule transducer back into label
 * sequences a test can compare as plain text. The first half runs the parser and the store's
 * numbering in order; the second takes the accepted paths of a network, cuts the output side off
 * each step and spells the input label by its kind and number.
 */
#include "compiler/backend/rule_source_testutil.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "compiler/backend/id_numbering.h"
#include "compiler/parser/capture_group_checks.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/source_parser.h"
#include "core-afst/network_paths_testutil.h"

namespace zel {
namespace compiler {
namespace testing {

ast::node::Rule parsed_rule(Compilation& compilation, ResultStore& store,
                            const std::string& source) {
  // Parser messages are gathered before the check so that a failed expectation shows them with the
  // source.
  ParseResult parsed = parse_kavero_source(compilation.blackboard, source, "t.kav", nullptr);
  std::string diagnostics;
  for (const std::string& text : collect_formatted_errors(parsed.sinks)) diagnostics += text + "\n";
  EXPECT_TRUE(parsed.ok) << source << "\n" << diagnostics;
  // The pointer form of boost::get gives null for another statement type instead of throwing. The
  // size is tested first, so an empty source never reaches the element access.
  if (parsed.root.statements.size() != 1 ||
      boost::get<ast::node::Rule>(&parsed.root.statements[0]) == nullptr) {
    ADD_FAILURE() << "not one rule: " << source;
    // An empty rule lets the calling test run on after the recorded failure.
    return ast::node::Rule{};
  }
  ast::node::Rule rule = boost::get<ast::node::Rule>(parsed.root.statements[0]);
  // Works on a copy of the parsed statement. Names are given before the ids are collected and
  // assigned, and the numbers come from the caller's store, so rules parsed with one store share
  // their numbering.
  rename_capture_groups(rule);
  collect_ids(store, rule);
  assign_ids(store, rule);
  return rule;
}

std::string readable_label(const std::string& text) {
  if (text.rfind("0x", 0) != 0) return text;
  // Stops at the first character that is no hexadecimal digit: "0x50000000@k=v" splits into the
  // value 0x50000000 and the rest "@k=v", which gives "ATT@k=v".
  size_t end = 2;
  while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
  const unsigned long value = std::strtoul(text.substr(2, end - 2).c_str(), nullptr, 16);
  const std::string rest = text.substr(end);
  const std::string number = std::to_string(value & 0xffffffUL);
  // The top byte selects the kind and the low 24 bits are the number: 0x30000002 gives
  // "CNCPT_BEG2". Kinds returned without number or rest, such as "SHRT", read the same whatever
  // their low bits hold.
  switch (value & 0xff000000UL) {
    case 0x10000000UL: return "TK" + number;
    case 0x20000000UL: return "CNCPT" + number;
    case 0x30000000UL: return "CNCPT_BEG" + number;
    case 0x40000000UL: return "CNCPT_END" + number;
    case 0x50000000UL: return "ATT" + rest;
    case 0x60000000UL: return "CAPBEG" + number;
    case 0x70000000UL: return "CAPEND" + number;
    case 0x80000000UL: return "SHRT";
    case 0x90000000UL: return "ANY";
    case 0xa0000000UL: return "PROP" + rest;
    case 0xc0000000UL: return "NEG" + number;
    case 0xc1000000UL: return "NEG_BEG";
    case 0xc2000000UL: return "NEG_EMPTY";
    case 0xc3000000UL: return "NEG_END";
    case 0xc4000000UL: return "NEARER" + number;
    default: return text;
  }
}

std::set<std::string> readable_paths(const fst::StdVectorFst& network, size_t max_steps) {
  std::set<std::string> paths;
  for (const std::string& path : zel::testing::accepted_paths(network, max_steps)) {
    std::istringstream steps(path);
    std::string step, out;
    while (steps >> step) {
      // The rebuilt bitset chain carries raw keys as outputs, which have no
      // text; rule transducers write "eps". Keep the input side.
      for (const char* output : {":eps", ":0x"}) {
        // The last match is taken, so an earlier colon inside a label text survives:
        // "0x10000001:eps" becomes "0x10000001". A step that starts with the match is left whole.
        const size_t colon = step.rfind(output);
        if (colon != std::string::npos && colon > 0) step.resize(colon);
      }
      if (!out.empty()) out += ' ';
      out += readable_label(step);
    }
    // Paths that differ only in what was dropped fall together into one entry.
    paths.insert(out);
  }
  return paths;
}

}  // namespace testing
}  // namespace compiler
}  // namespace zel
