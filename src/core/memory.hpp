#pragma once

namespace vorlik {

// glibc gives a thread that meets a busy arena an arena of its own, up to eight per core, and
// each keeps what was freed in it: with a growing worker pool, every large answer can leave its
// megabytes in another arena. Called once at start-up, before the worker threads start, so the
// whole process shares two arenas and the memory one answer freed serves the next.
void bound_malloc_arenas();

// A page the process has never touched costs a fault on its first write, and a large answer
// writes thousands of them (as much again for its growth and for the envelope it is copied
// into). glibc returns a freed block of 128 KiB or more to the system at once and gives up the
// free top of a heap beyond 128 KiB, so every large answer paid those faults anew. Called once
// at start-up: blocks below 32 MiB come from the arenas, and up to 32 MiB of free space stays
// in each, so the pages one answer freed serve the next; anything larger is still mapped on
// its own and returned when freed.
void keep_freed_memory_for_reuse();

}  // namespace vorlik
