/*
 * Checks the reference count and memory layout of handle objects. A probe object bumps a counter
 * owned by the test when it is destroyed, so deletion can be observed without touching freed
 * memory. Each test drops the last reference itself, which also frees the probe.
 */
#include "api/object.h"

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zel {
namespace api {
namespace {

// Counts its deletions.
class Probe : public Object {
 public:
  explicit Probe(int* deleted) : Object(HandleKind::kFilter), deleted_(deleted) {}
  ~Probe() override { ++*deleted_; }

 private:
  int* deleted_;
};

TEST(Object, StartsWithOneReferenceAndDiesAtZero) {
  int deleted = 0;
  Probe* probe = new Probe(&deleted);
  zel_object* handle = probe->handle();
  EXPECT_EQ(handle->ref_count, 1u);
  EXPECT_EQ(Object::from_handle(handle), probe);
  // Released through the base pointer, so the count of 1 below also proves that the virtual
  // destructor ran.
  EXPECT_EQ(Object::from_handle(handle)->dec_ref(), 0u);
  EXPECT_EQ(deleted, 1);
}

TEST(Object, AnAddedReferenceKeepsItAlive) {
  int deleted = 0;
  Probe* probe = new Probe(&deleted);
  // add_ref() returns the count before (1) and dec_ref() the count left (2 - 1 = 1).
  EXPECT_EQ(probe->add_ref(), 1u);
  EXPECT_EQ(probe->dec_ref(), 1u);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(probe->dec_ref(), 0u);
  EXPECT_EQ(deleted, 1);
}

TEST(Object, HandleFollowsTheVirtualTablePointer) {
  int deleted = 0;
  Probe* probe = new Probe(&deleted);
  const char* object = reinterpret_cast<const char*>(probe);
  const char* handle = reinterpret_cast<const char*>(probe->handle());
  // zel_object has no virtual functions but Object does, so the table pointer comes first and the
  // handle differs from the object's address.
  EXPECT_EQ(handle - object, static_cast<std::ptrdiff_t>(sizeof(void*)));
  EXPECT_EQ(sizeof(zel_object), 8u);
  EXPECT_EQ(Object::from_handle(nullptr), nullptr);
  probe->dec_ref();
}

TEST(Object, ConcurrentReferencesDeleteExactlyOnce) {
  int deleted = 0;
  Probe* probe = new Probe(&deleted);
  constexpr int kThreads = 4;
  constexpr int kRounds = 10000;
  // The count starts at 1 + 4 = 5. Each thread's rounds cancel out and its last dec_ref() gives
  // back one, leaving 1 after the joins.
  for (int i = 0; i < kThreads; ++i) probe->add_ref();
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([probe] {
      for (int r = 0; r < kRounds; ++r) {
        probe->add_ref();
        probe->dec_ref();
      }
      probe->dec_ref();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(probe->dec_ref(), 0u);
  EXPECT_EQ(deleted, 1);
}

}  // namespace
}  // namespace api
}  // namespace zel
