// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThreadHeap.h"

#include <malloc.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>

// A sanitizer brings its own malloc, which this one must not replace. GCC says so with
// __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(leak_sanitizer)
#define CORVANTIS_FOREIGN_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANTIS_FOREIGN_MALLOC 1
#endif

#if defined(CORVANTIS_FOREIGN_MALLOC)

// With a foreign malloc in place the wrappers below are left out, so the figures are constant
// zeros and callers must ask here first.
bool ThreadHeap::available() { return false; }
long long ThreadHeap::current() { return 0; }
long long ThreadHeap::peak() { return 0; }
void ThreadHeap::reset_peak() {}

#else

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// Static TLS of the program itself: reading it never allocates, so malloc may use it.
thread_local long long tls_current __attribute__((tls_model("initial-exec"))) = 0;
thread_local long long tls_peak __attribute__((tls_model("initial-exec"))) = 0;

// Adds the block's usable size, not the size asked for, because uncount() can read that same
// figure back from the pointer alone. A failed allocation passes through as null, uncounted.
void* counted(void* p) {
  if (p) {
    tls_current += (long long)malloc_usable_size(p);
    if (tls_current > tls_peak) tls_peak = tls_current;
  }
  return p;
}

// Charges the thread that frees, whichever thread allocated, so a thread that frees another's
// blocks can see current() go below zero.
void uncount(void* p) {
  if (p) tls_current -= (long long)malloc_usable_size(p);
}

}  // namespace

bool ThreadHeap::available() { return true; }
long long ThreadHeap::current() { return tls_current; }
long long ThreadHeap::peak() { return tls_peak; }
void ThreadHeap::reset_peak() { tls_peak = tls_current; }

extern "C" {

void* malloc(size_t size) { return counted(__libc_malloc(size)); }
void free(void* p) {
  // Must come before the release: the size is read from the block itself.
  uncount(p);
  __libc_free(p);
}
void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* p, size_t size) {
  // Read now, since p may be gone after the call.
  const long long before = p ? (long long)malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, size);
  // A null result for size 0 goes on instead: the old block was freed, so its bytes come off and
  // counted() adds nothing.
  if (!q && size != 0) return q;  // the old block stays
  tls_current -= before;
  return counted(q);
}
void* reallocarray(void* p, size_t count, size_t size) {
  size_t bytes = 0;
  // On overflow p stays allocated and counted.
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, bytes);
}
// The aligned variants below all come through here, so each block is counted once.
void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  // The second test rejects sizes that are not powers of two: 24 & 23 is 16.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t size) { return memalign(size_t(sysconf(_SC_PAGESIZE)), size); }
void* pvalloc(size_t size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
  return memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"

#endif
