// Calls of the plug-in after the first allocate nothing. The executable
// defines the allocation functions itself (forwarding to glibc's), so every
// allocation in the process, the dlopen'ed module's included, passes here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "bench_support.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void note_allocation() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void *malloc(size_t size) {
  note_allocation();
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  note_allocation();
  return __libc_calloc(count, size);
}
void *realloc(void *pointer, size_t size) {
  note_allocation();
  return __libc_realloc(pointer, size);
}
void *memalign(size_t alignment, size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void **result, size_t alignment, size_t size) {
  note_allocation();
  void *pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return 12;  // ENOMEM
  *result = pointer;
  return 0;
}
void free(void *pointer) { __libc_free(pointer); }
}

namespace {

using morvu_bench::Corpus;
using morvu_bench::load_corpus;
using morvu_bench::plugin_decode;
using morvu_bench::Sink;
using morvu_bench::SinkKind;

// Allocations made while `work` runs.
template <typename Work>
long allocations_during(Work work) {
  allocations.store(0);
  counting.store(true);
  work();
  counting.store(false);
  return allocations.load();
}

TEST(Heap, TheCounterSeesOperatorNew) {
  const long seen = allocations_during([] {
    int *volatile kept = new int(7);  // volatile: the pair may not be elided
    delete kept;
  });
  EXPECT_GT(seen, 0) << "operator new bypasses the counting malloc";
}

TEST(Heap, NoAllocationPerCallAfterTheFirst) {
  const Corpus &corpus = load_corpus();
  Sink sink;
  const long first = allocations_during(
      [&] { plugin_decode(corpus, 0, 64, SinkKind::formatting, &sink); });
  EXPECT_GT(first, 0) << "the first call builds libopcodes' tables on the heap; the counter missed it";

  // 1,000 calls over 64,000 consecutive instructions, with and without an
  // option string naming the same machine, formatting and discarding sinks.
  constexpr size_t calls = 1000;
  constexpr size_t block = 64;
  ASSERT_GE(corpus.words.size(), calls * block);
  uint64_t stopped_short = 0;
  const long later = allocations_during([&] {
    for (size_t call = 0; call < calls; ++call) {
      const size_t first_word = call * block;
      const char *options = call % 3 == 0 ? nullptr : "mach=sparc:v9b";
      const SinkKind kind = call % 2 == 0 ? SinkKind::formatting : SinkKind::discarding;
      if (plugin_decode(corpus, first_word, block, kind, &sink, options) != corpus.va_of(first_word + block))
        ++stopped_short;
    }
  });
  EXPECT_EQ(later, 0) << "heap allocations in " << calls << " calls after the first";
  EXPECT_EQ(stopped_short, 0u);
  EXPECT_GT(sink.printf_calls, calls * block) << "the calls printed nothing";
}

}  // namespace
