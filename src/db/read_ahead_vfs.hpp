#pragma once

namespace vorlik::db {

// The name of a file layer over SQLite's default one that reads a database file in large
// blocks and serves the page reads that follow from the block in memory, for connections that
// pass over a whole file once (the checks at open). A page read costs a system call of its own
// otherwise, which on a large file costs more than the work done with the page. A block is
// dropped at every lock change and every write, so a read never sees data older than the
// transaction it belongs to. Registered on first use; null when SQLite refused it, in which
// case the default layer serves.
const char* read_ahead_vfs();

}  // namespace vorlik::db
