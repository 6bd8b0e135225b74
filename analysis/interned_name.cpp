#include "analysis/interned_name.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <type_traits>
#include <unordered_map>

namespace zel {
namespace kavero {

namespace {

// A name in the table: the entry handed out, first, so that the entry's
// address is the slot's; whether it is kept; and, while it is not, how many
// hold it.
struct Slot {
  explicit Slot(std::string_view name) : entry(std::string(name), 0) {}

  NameEntry entry;
  std::atomic<bool> kept{false};
  std::atomic<uint32_t> holders{0};
};
static_assert(std::is_standard_layout_v<Slot> && offsetof(Slot, entry) == 0,
              "an entry's address must be its slot's");

Slot* slot_of(const NameEntry* entry) {
  return reinterpret_cast<Slot*>(const_cast<NameEntry*>(entry));
}

// Every name with a slot, by its text (a view of the slot's own copy).
//
// A held name's holders change without the lock while the count stays
// above 0: a holder that copies holds it already, and one that lets go of
// one of several holds leaves it held. The last holder lets go under the
// lock, and only there does a count reach 0; finding a name under the
// lock and counting its new holder happen together. So a name is never
// found with no holder, and is dropped exactly once.
struct NameTable {
  std::mutex mutex;
  std::unordered_map<std::string_view, Slot*> names;

  // The slot of the name, made when there is none. Under the lock.
  Slot* find_or_add(std::string_view name) {
    auto found = names.find(name);
    if (found != names.end()) return found->second;
    auto* slot = new Slot(name);
    names.emplace(slot->entry.first, slot);
    return slot;
  }
};

NameTable& name_table() {
  // Never destroyed: kept names outlive every token and reading.
  static NameTable* table = new NameTable();
  return *table;
}

// The kept names this thread has met, so that the shared table and its
// lock are asked once per kept name and thread. Kept names never leave
// the table, so the views stay valid; held names are never remembered
// here.
std::unordered_map<std::string_view, const NameEntry*>& kept_on_thread() {
  thread_local std::unordered_map<std::string_view, const NameEntry*> kept;
  return kept;
}

const NameEntry* remember(Slot* slot) {
  kept_on_thread().emplace(slot->entry.first, &slot->entry);
  return &slot->entry;
}

}  // namespace

const NameEntry* intern_name(std::string_view name, NameLife life) {
  auto& kept = kept_on_thread();
  if (auto found = kept.find(name); found != kept.end()) return found->second;
  NameTable& table = name_table();
  Slot* slot;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    slot = table.find_or_add(name);
    if (life == NameLife::kKept) {
      slot->kept.store(true, std::memory_order_release);
    } else if (!slot->kept.load(std::memory_order_relaxed)) {
      slot->holders.fetch_add(1, std::memory_order_relaxed);
      return &slot->entry;
    }
  }
  return remember(slot);
}

const NameEntry* keep_name(std::string_view name) { return intern_name(name, NameLife::kKept); }

const NameEntry* hold_name(std::string_view name) { return intern_name(name, NameLife::kHeld); }

void hold_name_again(const NameEntry* entry) noexcept {
  Slot* slot = slot_of(entry);
  // A name kept since its first holder came is counted on regardless: no
  // holder of a kept name gives its hold back.
  if (!slot->kept.load(std::memory_order_acquire)) {
    slot->holders.fetch_add(1, std::memory_order_relaxed);
  }
}

void release_name(const NameEntry* entry) noexcept {
  Slot* slot = slot_of(entry);
  // Kept is never cleared: a holder that saw the name kept when it came
  // sees it kept now, so only holders that counted count down.
  if (slot->kept.load(std::memory_order_acquire)) return;
  uint32_t holders = slot->holders.load(std::memory_order_relaxed);
  while (holders > 1) {
    if (slot->holders.compare_exchange_weak(holders, holders - 1, std::memory_order_acq_rel,
                                            std::memory_order_relaxed)) {
      return;
    }
  }
  NameTable& table = name_table();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    // Another holder may have come since, or the engine kept the name.
    if (slot->holders.fetch_sub(1, std::memory_order_acq_rel) != 1 ||
        slot->kept.load(std::memory_order_relaxed)) {
      return;
    }
    table.names.erase(slot->entry.first);
  }
  delete slot;
}

size_t interned_name_count() {
  NameTable& table = name_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.names.size();
}

std::ostream& operator<<(std::ostream& out, const InternedName& name) {
  return out << name.str();
}

}  // namespace kavero
}  // namespace zel
