#pragma once

// The most heap a call holds at once, counted over every allocation of the
// process, the system's image libraries' included: through the sanitizers'
// allocation hooks in a sanitized build, else by standing in for malloc and
// its kin and passing each call on to the C library's own. Include it in one
// source file of a program only.

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OV_HEAP_METER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OV_HEAP_METER_HOOKS 1
#endif
#endif

namespace ov::test::heap_meter {

inline std::atomic<long long> held{0};
inline std::atomic<long long> most{0};

inline void add(std::size_t bytes) {
  const long long now = held.fetch_add(static_cast<long long>(bytes), std::memory_order_relaxed) +
                        static_cast<long long>(bytes);
  long long seen = most.load(std::memory_order_relaxed);
  while (now > seen && !most.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

inline void remove(std::size_t bytes) { held.fetch_sub(static_cast<long long>(bytes), std::memory_order_relaxed); }

}  // namespace ov::test::heap_meter

#ifdef OV_HEAP_METER_HOOKS

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace ov::test::heap_meter {

inline void on_malloc(const volatile void*, std::size_t bytes) { add(bytes); }
inline void on_free(const volatile void* p) {
  if (p) remove(__sanitizer_get_allocated_size(p));
}
inline const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;

}  // namespace ov::test::heap_meter

#else

#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace ov::test::heap_meter {

inline void* counted(void* p) {
  if (p) add(malloc_usable_size(p));
  return p;
}
inline void uncount(void* p) {
  if (p) remove(malloc_usable_size(p));
}

}  // namespace ov::test::heap_meter

extern "C" {
using ov::test::heap_meter::counted;
using ov::test::heap_meter::uncount;

void* malloc(std::size_t bytes) { return counted(__libc_malloc(bytes)); }
void* calloc(std::size_t count, std::size_t bytes) { return counted(__libc_calloc(count, bytes)); }
void* realloc(void* p, std::size_t bytes) {
  // Counted as the allocation of the new block before the release of the
  // old, which is what a moving realloc holds at once.
  const std::size_t before = p ? malloc_usable_size(p) : 0;
  void* moved = __libc_realloc(p, bytes);
  if (!moved && bytes != 0) return nullptr;
  if (moved) ov::test::heap_meter::add(malloc_usable_size(moved));
  ov::test::heap_meter::remove(before);
  return moved;
}
void free(void* p) {
  uncount(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t bytes) { return counted(__libc_memalign(alignment, bytes)); }
void* aligned_alloc(std::size_t alignment, std::size_t bytes) { return counted(__libc_memalign(alignment, bytes)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* p = counted(__libc_memalign(alignment, bytes));
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void* valloc(std::size_t bytes) { return counted(__libc_memalign(4096, bytes)); }
}

#endif

namespace ov::test {

// The most bytes held during `call` above what was held when it began.
template <typename Call>
long long peak_heap_of(Call&& call) {
  const long long before = heap_meter::held.load();
  heap_meter::most.store(before);
  call();
  return heap_meter::most.load() - before;
}

}  // namespace ov::test
