/*
 * Keeps texts recorded under keys at document positions, and implements the two rule functions
 * that write and test them. Setting creates the blackboard's store on demand, adds the function
 * concept's attributes and registers an undo with the collector. Testing reads the same store and,
 * if the attributes hold, asks the collector to insert a concept. Each key's entries stay sorted
 * by position, which the binary search in add, remove and has relies on.
 */
#include "matcher/memento_store.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/annotation.h"
#include "analysis/blackboard.h"
#include "analysis/concept_insertion.h"
#include "base/logging.h"
#include "matcher/runtime_context.h"

namespace zel {
namespace kavero {

namespace {

// Calls f(key, text) for every pair of the own list, then of the store.
template <typename F>
void for_each_pair(const ConceptAttributes& attributes, F&& f) {
  for (const Attribute& pair : attributes.own) {
    // A false from the callback leaves the whole function, so the shared store is not visited
    // either.
    if (!f(pair.first, to_string(pair.second))) return;
  }
  if (!attributes.store) return;
  for (const Attribute& pair : *attributes.store) {
    if (!f(pair.first, to_string(pair.second))) return;
  }
}

Memento::const_iterator first_at_or_after(const Memento& memento,
                                          uint32_t position) {
  // The comparison looks at positions alone, so the text of the probe plays no part. The result is
  // the first entry of that position, if there is one.
  return std::lower_bound(memento.begin(), memento.end(),
                          MementoData{position, std::string()}, sort_function);
}

}  // namespace

bool sort_function(const MementoData& a, const MementoData& b) {
  return a.position < b.position;
}

bool eqange_range_function(const MementoData& a, const MementoData& b) {
  return a.text < b.text;
}

void print_memento_info(const MementoStore& store) {
  std::ostringstream out;
  for (const auto& [key, memento] : store.mementos) {
    out << "key:" << key << "\n";
    for (const MementoData& entry : memento) {
      out << "location:" << entry.position << " value:" << entry.text
                << "\n";
    }
  }
  wlog::log(wlog::kRuntimeId, wlog::kLevelDebug, [&](std::ostream& os) { os << out.str(); });
}

void MementoStore::add(const std::string& key, const std::string& text,
                       uint32_t position) {
  Memento& memento = mementos[key];
  // The search gives a const iterator; its distance from the start is turned into a mutable one
  // for the count and the insert.
  auto at = memento.begin() + (first_at_or_after(memento, position) - memento.cbegin());
  for (auto same = at; same != memento.end() && same->position == position; ++same) {
    if (same->text != text) continue;
    ++same->records;
    return;
  }
  // Inserting in front of the entries of the same position keeps the newest first: "a" and then
  // "b" at 10 are stored as b, a.
  memento.insert(at, MementoData{position, text});
}

void MementoStore::remove(const std::string& key, const std::string& text, uint32_t position) {
  auto found = mementos.find(key);
  if (found == mementos.end()) return;
  Memento& memento = found->second;
  for (auto at = memento.begin() + (first_at_or_after(memento, position) - memento.cbegin());
       at != memento.end() && at->position == position; ++at) {
    if (at->text != text) continue;
    // Erasing invalidates the loop's iterator, which is harmless because the function returns
    // before using it again.
    if (--at->records == 0) memento.erase(at);
    // A key goes with its last entry. The reference to its list dangles from here on, so nothing
    // may use it afterwards.
    if (memento.empty()) mementos.erase(found);
    return;
  }
}

bool MementoStore::has(const std::string& key, const std::string& text,
                       uint32_t position) const {
  auto found = mementos.find(key);
  if (found == mementos.end()) return false;
  const Memento& memento = found->second;
  auto entry = first_at_or_after(memento, position);
  // Stepping back one entry brings in the last one before the position. With x at 10 and y at 20,
  // a test at 20 sees both, a test at 30 just y. If the earlier position has several entries, the
  // one reached is the first added there.
  if (entry != memento.begin()) --entry;
  for (; entry != memento.end() && entry->position <= position; ++entry) {
    if (entry->text == text) return true;
  }
  return false;
}

std::string SetMementoHandler::operator()(
    const runtime::Context& context) const {
  Blackboard& blackboard = *context.blackboard;
  const Concept* function = context.concept_annotation;
  if (!blackboard.memento_store) {
    blackboard.memento_store = std::make_shared<MementoStore>();
  }
  // The undo below copies this pointer, so the store outlives the call for as long as the undo is
  // kept.
  const std::shared_ptr<MementoStore> store = blackboard.memento_store;
  const uint32_t position = function->begin;
  std::vector<std::pair<std::string, std::string>> recorded;
  for_each_pair(function->attributes,
                [&](const std::string& key, const std::string& text) {
                  store->add(key, text, position);
                  // Pairs are copied, so the undo does not depend on the concept's attributes
                  // later. A pair found in both lists is added twice and listed twice, which keeps
                  // its record count balanced when taken back.
                  recorded.emplace_back(key, text);
                  return true;
                });
  if (blackboard.collector && !recorded.empty()) {
    blackboard.collector->did(function, context.scope, [store, position, recorded] {
      for (const auto& [key, text] : recorded) store->remove(key, text, position);
    });
  }
  return std::string();
}

std::string HasMementoHandler::operator()(
    const runtime::Context& context) const {
  Blackboard& blackboard = *context.blackboard;
  Concept* function = context.concept_annotation;
  if (!blackboard.memento_store) return std::string();
  const MementoStore& store = *blackboard.memento_store;
  // Stays true when there is no pair to test, so a concept with just the "concept" attribute
  // inserts once a store exists.
  bool holds = true;
  for_each_pair(function->attributes,
                [&](const std::string& key, const std::string& text) {
                  if (key == "concept") return true;
                  holds = store.has(key, text, function->begin);
                  return holds;
                });
  if (!holds || !blackboard.collector) return std::string();
  Concept* inserted = (*blackboard.collector)(
      function, function->end_annotation, function->get_attribute("concept"),
      std::string(), nullptr, "memento");
  // The collector can return null, in which case there is nothing to mark.
  if (inserted != nullptr) inserted->flags.set(kImport);
  return std::string();
}

}  // namespace kavero
}  // namespace zel
