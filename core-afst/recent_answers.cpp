/*
 * Keeps a bounded set of answers in two hash maps under one mutex. A word sits in at most one map,
 * and both storing and promoting a word call make_room() before inserting into the newer map.
 */
#include "core-afst/recent_answers.h"

#include <utility>

namespace zel {
namespace afst {

RecentAnswers::RecentAnswers(std::size_t capacity) : capacity_(capacity) {}

bool RecentAnswers::find(const std::string& word, std::vector<std::string>* answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto newer = newer_.find(word);
  if (newer != newer_.end()) {
    *answer = newer->second;
    return true;
  }
  const auto older = older_.find(word);
  if (older == older_.end()) return false;
  *answer = older->second;
  // Asked again: the word moves to the newer generation, so that it stays.
  Generation::node_type node = older_.extract(older);
  // The node is extracted first, because make_room() may overwrite older_ and would destroy the
  // entry with it.
  make_room();
  newer_.insert(std::move(node));
  return true;
}

void RecentAnswers::add(const std::string& word, const std::vector<std::string>& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (capacity_ == 0 || newer_.count(word) != 0 || older_.count(word) != 0) return;
  make_room();
  newer_.emplace(word, answer);
}

std::size_t RecentAnswers::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return newer_.size() + older_.size();
}

void RecentAnswers::make_room() {
  if (newer_.size() < capacity_) return;
  older_ = std::move(newer_);
  // A moved-from map has unspecified contents, so an empty one is assigned.
  newer_ = Generation();
}

}  // namespace afst
}  // namespace zel
