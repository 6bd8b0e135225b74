// The answers of a lookup to the words asked of it recently.
//
// Unknown words come back again and again over a text (names, rare words,
// the same misspelling), and a lookup that searches for each answer, as the
// guesser does, answers them again without a search from here. Answers are
// kept in two generations of at most `capacity` words each: when the newer
// one is full it becomes the older one and the words of the older one are
// forgotten; a word found in the older one moves to the newer one. So at
// most 2 * capacity words are held, and those asked often stay.
//
// The lookups of every document of a language share one, so its calls may
// come from several threads at once; they take turns.

#ifndef KAVERO_CORE_AFST_RECENT_ANSWERS_H_
#define KAVERO_CORE_AFST_RECENT_ANSWERS_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zel {
namespace afst {

class RecentAnswers {
 public:
  // A capacity of 0 keeps nothing.
  explicit RecentAnswers(std::size_t capacity);

  // Whether an answer is stored for `word`; if so, copies it to `answer`.
  bool find(const std::string& word, std::vector<std::string>* answer);
  // Stores the answer for a word not stored yet.
  void add(const std::string& word, const std::vector<std::string>& answer);
  // The number of words held.
  std::size_t size() const;

 private:
  using Generation = std::unordered_map<std::string, std::vector<std::string>>;
  // Makes room for one more word in the newer generation.
  void make_room();

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  Generation newer_;
  Generation older_;
};

}  // namespace afst
}  // namespace zel

#endif  // KAVERO_CORE_AFST_RECENT_ANSWERS_H_
