// What the sources of one compilation may add, all together, to what is
// written in them.
//
// Some constructs make a text or a transducer far larger than the source
// that writes them: a variable reference is replaced by its value, and a
// repetition {n} is built as n copies of what it repeats. One source may
// stay within every bound of its own and still, with the sources beside
// it, make a compilation of gigabytes, so what they add is counted across
// all sources of a compilation against one limit.
//
// Each source is charged with what it adds. A source that is read again in
// the same compilation is first given back what it was charged before
// (refund), so that the count stands for the sources as they are, not for
// the number of times they were read. Used on the compiling thread only.

#ifndef KAVERO_COMPILER_PARSER_GROWTH_BUDGET_H_
#define KAVERO_COMPILER_PARSER_GROWTH_BUDGET_H_

#include <cstdint>
#include <map>
#include <string>

namespace zel {
namespace compiler {

class GrowthBudget {
 public:
  explicit GrowthBudget(std::uint64_t limit) : limit_(limit) {}

  std::uint64_t limit() const { return limit_; }
  // What the sources are charged with, all together.
  std::uint64_t used() const { return used_; }
  // What may still be charged.
  std::uint64_t left() const { return limit_ - used_; }

  // Gives back what `source` was charged with.
  void refund(const std::string& source);
  // Charges `amount` to `source` and gives true when it fits in what is
  // left; otherwise charges nothing and gives false.
  bool charge(const std::string& source, std::uint64_t amount);

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::map<std::string, std::uint64_t> charged_;
};

}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_PARSER_GROWTH_BUDGET_H_
