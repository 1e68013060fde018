/*
 * Sets glibc's process-wide allocator limits and trims its arenas on request.
 */
#include "core/memory.hpp"

#include <malloc.h>

namespace vorlik {

void tune_malloc_for_large_texts() {
  mallopt(M_ARENA_MAX, 2);
  // 32 MiB, which fits the int that mallopt takes.
  constexpr int kKeptBytes = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeptBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptBytes);
}

void share_one_arena() {
  mallopt(M_ARENA_MAX, 1);
}

void return_freed_memory() {
  malloc_trim(0);
}

}  // namespace vorlik
