// Matchers kept for reuse by the thread that gave them back.
//
// A domain run asks for a matcher for every candidate rule of every
// sentence of every document. Making one allocates the matcher, its path
// and its stores, and dropping it frees them again; a matcher that another
// rule used before, pointed at the new rule, gives the same results as a
// new one and allocates nothing. So a matcher handed out here goes back,
// when its last owner drops it, to the spares of the thread that drops it,
// and the next request on that thread takes it from there. At most
// kSpareMatchers are kept per thread and matcher class (a priority group
// holds one matcher per rule at once; a plain collection one at a time).
// A matcher given back after the thread's spares were destroyed (while the
// thread ends) is deleted.

#ifndef KAVERO_MATCHER_SPARE_MATCHERS_H_
#define KAVERO_MATCHER_SPARE_MATCHERS_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "base/spare_blocks.h"
#include "matcher/matcher_interface.h"

namespace zel {
namespace kavero {
namespace matcher {

constexpr size_t kSpareMatchers = 64;

template <class M>
class SpareMatchers {
 public:
  // A matcher of the class M from the thread's spares, after
  // `point(matcher)` made it one of the wanted rule; else `make()`, a new
  // M. `point` must leave the matcher as `make` would.
  template <class Make, class Point>
  static std::shared_ptr<MatcherInterface> take(Make make, Point point) {
    M* matcher = nullptr;
    if (!gone()) {
      std::vector<std::unique_ptr<M>>& kept = of_thread().kept_;
      if (!kept.empty()) {
        matcher = kept.back().release();
        kept.pop_back();
        std::unique_ptr<M> owned(matcher);
        point(*matcher);
        owned.release();
      }
    }
    if (matcher == nullptr) matcher = make();
    // The owner block comes from the thread's spare blocks too.
    return std::shared_ptr<MatcherInterface>(
        matcher, [](MatcherInterface* given) { give_back(static_cast<M*>(given)); },
        SpareAllocator<MatcherInterface>());
  }

  // The number of spares the calling thread keeps.
  static size_t kept() { return gone() ? 0 : of_thread().kept_.size(); }

 private:
  // Room for every spare, so that giving one back never allocates.
  SpareMatchers() { kept_.reserve(kSpareMatchers); }
  ~SpareMatchers() { gone() = true; }

  static void give_back(M* matcher) {
    std::unique_ptr<M> owned(matcher);
    if (gone()) return;
    std::vector<std::unique_ptr<M>>& kept = of_thread().kept_;
    if (kept.size() < kSpareMatchers) kept.push_back(std::move(owned));
  }

  // Set once the thread's spares are destroyed; a plain flag, readable
  // until the thread ends.
  static bool& gone() {
    thread_local bool flag = false;
    return flag;
  }
  static SpareMatchers& of_thread() {
    thread_local SpareMatchers spares;
    return spares;
  }

  std::vector<std::unique_ptr<M>> kept_;
};

}  // namespace matcher
}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_MATCHER_SPARE_MATCHERS_H_
