#pragma once

namespace vorlik {

// Called once at start-up, before any other thread starts, by every program that handles large
// texts (the window, the test host, the benchmarks), so that the memory one large answer or
// snapshot freed serves the next:
// - glibc gives a thread that meets a busy arena an arena of its own, up to eight per core, and
//   each keeps what was freed in it: with a growing worker pool, every large answer could leave
//   its megabytes in another arena. The whole process shares two (not one, so the worker pool
//   does not queue on a single lock).
// - A page the process has never touched costs a fault on its first write, and a large answer
//   writes thousands of them (as much again for its growth and for the envelope it is copied
//   into). glibc returns a freed block of 128 KiB or more to the system at once and gives up the
//   free top of a heap beyond 128 KiB, so every large answer paid those faults anew. Here blocks
//   below 32 MiB come from the arenas, and up to 32 MiB of free space stays in each; anything
//   larger is still mapped on its own and returned when freed.
void tune_malloc_for_large_texts();

// For the window, after the tuning above: one arena for the whole process. A trim gives back the
// free pages inside every arena but the free top of the first alone, so what a worker's own arena
// frees at its top would stay, and answers are built on workers. A few workers serving one person
// seldom meet on the lock.
void share_one_arena();

// Gives the free pages of every arena back to the system, which the tuning above otherwise
// keeps. Walks every arena under its lock: call it off the threads that must stay quick.
void return_freed_memory();

}  // namespace vorlik
