#include "core/memory.hpp"

#include <malloc.h>

namespace vorlik {

void bound_malloc_arenas() {
  // Two rather than one, so the worker pool does not queue on a single lock.
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace vorlik
