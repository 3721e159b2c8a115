// SQLite's memory in the gateway. One run of the gateway opens the session store once,
// looks one session up, perhaps extends its lease, and exits: SQLite makes a few hundred
// small allocations (about 120 KB in all) and frees most of them again. Through the C
// library's allocator that touched some 40 pages spread over its size classes and cost a
// dozen mmap/munmap calls, each a page fault or a system call in the request's path.
//
// An Arena hands out memory in order from one block and never reuses what is freed; past
// the block it falls back to malloc/free, so a run that needs more only loses the
// packing. It is meant for programs that live for one request, never for a long one.
#pragma once

#include <stddef.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#define GATEWAY_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GATEWAY_UNDER_ASAN 1
#endif
#endif
#ifndef GATEWAY_UNDER_ASAN
#define GATEWAY_UNDER_ASAN 0
#endif

namespace gateway {

class Arena {
 public:
  // `block` must be 16-byte aligned and outlive the arena.
  Arena(unsigned char* block, size_t size) : block_(block), size_(size) {}

  // At least `size` bytes, 16-byte aligned; null when memory ran out or `size` < 0.
  void* allocate(int size);
  // Memory from the block stays taken; memory from malloc goes back to it.
  void release(void* memory);
  // The contents moved to `size` bytes (in place when they fit); null (and `memory` kept)
  // when memory ran out.
  void* resize(void* memory, int size);
  // The usable size of an allocation: its request rounded up to 16.
  static int usable_size(void* memory);
  static int round_up(int size);

  bool holds(const void* memory) const;
  size_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  unsigned char* block_;
  size_t size_;
  std::atomic<size_t> used_{0};
};

// Makes a static arena of 256 KB SQLite's allocator, with no lookaside slots and no
// page-cache block made in advance (both are written in full when a connection opens), and
// no memory statistics.
// Must come before SQLite's first use; returns false (SQLite keeps its own allocator) when
// SQLite refused, as it does once it has started. Under AddressSanitizer it does nothing,
// so the sanitizer keeps seeing each of SQLite's allocations.
bool use_arena_for_sqlite();
// The arena that use_arena_for_sqlite installs.
const Arena& sqlite_arena();

}  // namespace gateway
