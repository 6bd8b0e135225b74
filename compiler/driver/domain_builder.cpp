/*
 * Supplies the builder interface's only default behaviour, plus its destructor.
 */
#include "compiler/driver/domain_builder.h"

namespace zel {
namespace compiler {

void DomainBuilderInterface::collect_lexicons(const std::string& path,
                                              const ast::node::Root& root) {
  // These calls dispatch virtually; if one throws, close is skipped.
  open(path);
  collect(root);
  close(path);
}

DomainBuilderInterface::~DomainBuilderInterface() = default;

}  // namespace compiler
}  // namespace zel
