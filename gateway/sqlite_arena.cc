#include "gateway/sqlite_arena.h"

#include <limits.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace gateway {
namespace {

// Each allocation is preceded by a header that holds its usable size; 16 bytes keep the
// memory after it as aligned as the block (malloc's memory is 16-byte aligned on x86-64).
constexpr size_t kHeader = 16;

unsigned char* header_of(void* memory) { return static_cast<unsigned char*>(memory) - kHeader; }

void* finish(unsigned char* start, size_t usable) {
  memcpy(start, &usable, sizeof usable);
  return start + kHeader;
}

}  // namespace

int Arena::round_up(int size) {
  if (size <= 0) return 0;
  if (size > INT_MAX - 15) return -1;
  return (size + 15) & ~15;
}

int Arena::usable_size(void* memory) {
  size_t usable;
  memcpy(&usable, header_of(memory), sizeof usable);
  return static_cast<int>(usable);
}

bool Arena::holds(const void* memory) const {
  uintptr_t at = reinterpret_cast<uintptr_t>(memory);
  uintptr_t start = reinterpret_cast<uintptr_t>(block_);
  return at >= start && at - start < size_;
}

void* Arena::allocate(int size) {
  if (size < 0) return nullptr;
  int rounded = round_up(size);
  if (rounded < 0) return nullptr;
  size_t need = static_cast<size_t>(rounded) + kHeader;
  if (used_.load(std::memory_order_relaxed) < size_) {
    size_t start = used_.fetch_add(need, std::memory_order_relaxed);
    if (start < size_ && need <= size_ - start) return finish(block_ + start, static_cast<size_t>(rounded));
  }
  // The block is full (what a refused allocation added to used_ only keeps it so).
  unsigned char* fallback = static_cast<unsigned char*>(malloc(need));
  if (fallback == nullptr) return nullptr;
  return finish(fallback, static_cast<size_t>(rounded));
}

void Arena::release(void* memory) {
  if (memory == nullptr || holds(memory)) return;
  free(header_of(memory));
}

void* Arena::resize(void* memory, int size) {
  if (memory == nullptr) return allocate(size);
  if (size >= 0 && size <= usable_size(memory)) return memory;
  void* moved = allocate(size);
  if (moved == nullptr) return nullptr;
  memcpy(moved, memory, static_cast<size_t>(usable_size(memory)));
  release(memory);
  return moved;
}

namespace {
alignas(16) unsigned char g_block[256 * 1024];
Arena g_arena(g_block, sizeof g_block);
}  // namespace

const Arena& sqlite_arena() { return g_arena; }

#if GATEWAY_UNDER_ASAN
bool use_arena_for_sqlite() { return false; }
#else
namespace {

void* sqlite_malloc(int size) { return g_arena.allocate(size); }
void sqlite_free(void* memory) { g_arena.release(memory); }
void* sqlite_realloc(void* memory, int size) { return g_arena.resize(memory, size); }
int sqlite_size(void* memory) { return Arena::usable_size(memory); }
int sqlite_roundup(int size) { return Arena::round_up(size); }
int sqlite_init(void*) { return SQLITE_OK; }
void sqlite_shutdown(void*) {}

const sqlite3_mem_methods kMethods = {sqlite_malloc, sqlite_free,   sqlite_realloc,  sqlite_size,
                                      sqlite_roundup, sqlite_init, sqlite_shutdown, nullptr};

}  // namespace

bool use_arena_for_sqlite() {
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &kMethods) != SQLITE_OK) return false;
  sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  // No memory statistics (nothing reads them): an allocation then goes straight to the arena,
  // without the statistics' lock around it (a fifth of the gateway's instructions).
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return true;
}
#endif

}  // namespace gateway
