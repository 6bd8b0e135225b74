/*
 * Answers a word with stretched letters by asking an inner word lookup about its shortened
 * variants. up() copies the word to a stack buffer, shortens the runs there in place, and passes
 * the indexes of the resulting doubles to generate_permutations, which fills the sorted set that
 * up() then walks. The limits are all tested before the first inner lookup. copy_cleanword and
 * clean_word_two_consecutive_char take no part in up().
 */
#include "core-afst/cleaner_lookup.h"

#include <cstring>
#include <iostream>
#include <utility>

#include "base/logging.h"

namespace zel {
namespace afst {

namespace {

// The working buffer of up(): words of this many bytes or more are not
// handled.
constexpr int32_t kBufferSize = 80;
// Each run doubles the number of variants, so 3 runs cap a word at 8 inner lookups.
constexpr std::size_t kMaxRuns = 3;
constexpr std::size_t kMinCleanedLength = 3;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the run that starts at `i`: 1 for a continuation byte.
int32_t run_length(const char* buffer, int32_t i, int32_t length) {
  if (is_continuation(buffer[i])) return 1;
  int32_t end = i + 1;
  while (end < length && buffer[end] == buffer[i]) ++end;
  return end - i;
}

}  // namespace

// Reading and writing share the buffer: a run never writes more bytes than it had, so `out` cannot
// pass `i` and no unread byte is overwritten.
std::vector<int32_t> clean_word_tree_consecutive_char(char* buffer, int32_t& length) {
  std::vector<int32_t> positions;
  int32_t out = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t run = run_length(buffer, i, length);
    const char byte = buffer[i];
    if (run >= 3) {
      positions.push_back(out);
      buffer[out++] = byte;
      buffer[out++] = byte;
    } else {
      for (int32_t k = 0; k < run; ++k) buffer[out++] = byte;
    }
    i += run;
  }
  buffer[out] = '\0';
  length = out;
  return positions;
}

void generate_permutations(std::set<std::string>& variants, const char* word, int32_t length,
                           const std::vector<int32_t>& positions, int32_t first, int32_t depth) {
  std::string text(word, static_cast<std::size_t>(length));
  // A text that is already in the set was expanded when it was first added, so the recursion ends
  // here.
  if (!variants.insert(text).second) return;
  for (int32_t index = static_cast<int32_t>(positions.size()) - 1; index >= first; --index) {
    const int32_t removed = positions[index];
    std::string shorter = text;
    shorter.erase(static_cast<std::size_t>(removed), 1);
    std::vector<int32_t> others;
    others.reserve(positions.size() - 1);
    // Erasing one byte moves the later doubles left by one: for "soo good" with {1, 5}, removing
    // index 1 gives "so good" with {4}.
    for (int32_t other = 0; other < static_cast<int32_t>(positions.size()); ++other) {
      if (other == index) continue;
      const int32_t position = positions[other];
      others.push_back(position > removed ? position - 1 : position);
    }
    // The remaining doubles are tried from 0 again, so "so god" is reached by two orders of
    // removal; the set stops the second.
    generate_permutations(variants, shorter.data(), static_cast<int32_t>(shorter.size()), others, 0,
                          depth + 1);
  }
}

void addProperty(std::vector<std::string>& results) {
  for (auto& result : results) result += "+cleanup";
}

bool copy_cleanword(char* buffer, int32_t& length) {
  int32_t out = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t run = run_length(buffer, i, length);
    buffer[out++] = buffer[i];
    i += run;
  }
  buffer[out] = '\0';
  // This must be compared before `length` is overwritten.
  const bool changed = out != length;
  length = out;
  return changed;
}

std::vector<int32_t> clean_word_two_consecutive_char(const char* buffer, const int32_t& length) {
  std::vector<int32_t> pairs;
  for (int32_t i = 0; i + 1 < length; ++i) {
    if (buffer[i] == buffer[i + 1] && !is_continuation(buffer[i])) pairs.push_back(i);
  }
  return pairs;
}

CleanerLookup::CleanerLookup(std::shared_ptr<AFst> network,
                             std::shared_ptr<ILookupConverter> converter)
    : lookup_(std::move(network), std::move(converter)) {}

CleanerLookup::~CleanerLookup() = default;

int32_t CleanerLookup::type() const { return 6; }

std::vector<std::string> CleanerLookup::up(const std::string& word) {
  std::vector<std::string> answer;
  // The largest accepted word has 79 bytes, which leaves one byte of the buffer for the
  // terminating zero.
  if (word.size() >= static_cast<std::size_t>(kBufferSize)) return answer;
  char buffer[kBufferSize];
  std::memcpy(buffer, word.data(), word.size());
  buffer[word.size()] = '\0';
  int32_t length = static_cast<int32_t>(word.size());

  const std::vector<int32_t> positions = clean_word_tree_consecutive_char(buffer, length);
  if (positions.empty() || positions.size() > kMaxRuns) return answer;
  // The shortened form is measured: "aaa" has become "aa" and stops here, "baaa" has become "baa"
  // and goes on.
  if (std::strlen(buffer) < kMinCleanedLength) return answer;

  std::set<std::string> variants;
  generate_permutations(variants, buffer, length, positions, 0, 0);
  for (const auto& variant : variants) {
    std::vector<std::string> results = lookup_.up(variant);
    if (results.empty()) continue;
    addProperty(results);
    for (auto& result : results) answer.push_back(std::move(result));
  }
  return answer;
}

// The lookup runs inside the callback, so it is made only when the log calls it.
void CleanerLookup::print_results(const std::string& word) {
  wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) {
    for (const auto& output : up(word)) os << "  -g- " << output << "\n";
  });
}

}  // namespace afst
}  // namespace zel
