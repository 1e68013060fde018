#include "core/memory.hpp"

#include <malloc.h>

namespace vorlik {

void bound_malloc_arenas() {
  // Two rather than one, so the worker pool does not queue on a single lock.
  mallopt(M_ARENA_MAX, 2);
}

void keep_freed_memory_for_reuse() {
  constexpr int kKeptBytes = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeptBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptBytes);
}

}  // namespace vorlik
