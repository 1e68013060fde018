#pragma once

namespace vorlik {

// glibc gives a thread that meets a busy arena an arena of its own, up to eight per core, and
// each keeps what was freed in it: with a growing worker pool, every large answer can leave its
// megabytes in another arena. Called once at start-up, before the worker threads start, so the
// whole process shares two arenas and the memory one answer freed serves the next.
void bound_malloc_arenas();

}  // namespace vorlik
