#include "db/read_ahead_vfs.hpp"

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace vorlik::db {
namespace {

// Large enough that a page's system call is a small share of its cost, small enough to stay in
// the processor's cache while its pages are used.
constexpr int kBlockBytes = 256 * 1024;

sqlite3_vfs* base_vfs = nullptr;

// SQLite gives each open file `szOsFile` bytes; the base layer's own file follows this record.
struct ReadAheadFile {
  sqlite3_file file;
  sqlite3_file* base;
  // Only the main database file is read ahead; journals and logs pass straight through.
  std::unique_ptr<unsigned char[]> block;
  sqlite3_int64 block_start;
  int block_length;
};

ReadAheadFile& self(sqlite3_file* file) {
  return *reinterpret_cast<ReadAheadFile*>(file);
}

const sqlite3_io_methods& base_methods(sqlite3_file* file) {
  return *self(file).base->pMethods;
}

void drop_block(sqlite3_file* file) {
  self(file).block_length = 0;
}

int close_file(sqlite3_file* file) {
  ReadAheadFile& read_ahead = self(file);
  const int code = read_ahead.base->pMethods->xClose(read_ahead.base);
  read_ahead.~ReadAheadFile();
  return code;
}

// A read that the block cannot hold (larger than it, or crossing its end) goes to the base.
int read_file(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  ReadAheadFile& read_ahead = self(file);
  const sqlite3_int64 start = offset - offset % kBlockBytes;
  if (!read_ahead.block || offset + amount > start + kBlockBytes) {
    return base_methods(file).xRead(read_ahead.base, out, amount, offset);
  }
  if (read_ahead.block_length == 0 || read_ahead.block_start != start) {
    read_ahead.block_length = 0;
    const int code =
        base_methods(file).xRead(read_ahead.base, read_ahead.block.get(), kBlockBytes, start);
    // The file's last block is short: its tail is read (and zero-filled) by the base itself.
    if (code != SQLITE_OK) return base_methods(file).xRead(read_ahead.base, out, amount, offset);
    read_ahead.block_start = start;
    read_ahead.block_length = kBlockBytes;
  }
  std::memcpy(out, read_ahead.block.get() + (offset - start), static_cast<std::size_t>(amount));
  return SQLITE_OK;
}

int write_file(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  drop_block(file);
  return base_methods(file).xWrite(self(file).base, data, amount, offset);
}

int truncate_file(sqlite3_file* file, sqlite3_int64 size) {
  drop_block(file);
  return base_methods(file).xTruncate(self(file).base, size);
}

int sync_file(sqlite3_file* file, int flags) {
  return base_methods(file).xSync(self(file).base, flags);
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
  return base_methods(file).xFileSize(self(file).base, size);
}

int lock_file(sqlite3_file* file, int level) {
  drop_block(file);
  return base_methods(file).xLock(self(file).base, level);
}

int unlock_file(sqlite3_file* file, int level) {
  drop_block(file);
  return base_methods(file).xUnlock(self(file).base, level);
}

int check_reserved_lock(sqlite3_file* file, int* out) {
  return base_methods(file).xCheckReservedLock(self(file).base, out);
}

int file_control(sqlite3_file* file, int op, void* argument) {
  return base_methods(file).xFileControl(self(file).base, op, argument);
}

int sector_size(sqlite3_file* file) {
  return base_methods(file).xSectorSize(self(file).base);
}

int device_characteristics(sqlite3_file* file) {
  return base_methods(file).xDeviceCharacteristics(self(file).base);
}

int shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return base_methods(file).xShmMap(self(file).base, region, size, extend, out);
}

// A write-ahead log's read transaction begins and ends with these locks.
int shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  drop_block(file);
  return base_methods(file).xShmLock(self(file).base, offset, count, flags);
}

void shm_barrier(sqlite3_file* file) {
  base_methods(file).xShmBarrier(self(file).base);
}

int shm_unmap(sqlite3_file* file, int delete_flag) {
  return base_methods(file).xShmUnmap(self(file).base, delete_flag);
}

// Version 2: without the memory-mapped page calls, so every page read comes through read_file.
const sqlite3_io_methods io_methods = {
    .iVersion = 2,
    .xClose = close_file,
    .xRead = read_file,
    .xWrite = write_file,
    .xTruncate = truncate_file,
    .xSync = sync_file,
    .xFileSize = file_size,
    .xLock = lock_file,
    .xUnlock = unlock_file,
    .xCheckReservedLock = check_reserved_lock,
    .xFileControl = file_control,
    .xSectorSize = sector_size,
    .xDeviceCharacteristics = device_characteristics,
    .xShmMap = shm_map,
    .xShmLock = shm_lock,
    .xShmBarrier = shm_barrier,
    .xShmUnmap = shm_unmap,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int open_file(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* read_ahead = new (file) ReadAheadFile{};
  read_ahead->base = reinterpret_cast<sqlite3_file*>(read_ahead + 1);
  const int code = base_vfs->xOpen(base_vfs, name, read_ahead->base, flags, out_flags);
  if (code != SQLITE_OK || read_ahead->base->pMethods == nullptr) {
    // SQLite calls no method of a file whose methods are null.
    if (read_ahead->base->pMethods != nullptr) read_ahead->base->pMethods->xClose(read_ahead->base);
    read_ahead->~ReadAheadFile();
    file->pMethods = nullptr;
    return code != SQLITE_OK ? code : SQLITE_CANTOPEN;
  }
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
    read_ahead->block.reset(new (std::nothrow) unsigned char[kBlockBytes]);
  }
  file->pMethods = &io_methods;
  return SQLITE_OK;
}

int delete_file(sqlite3_vfs*, const char* name, int sync_folder) {
  return base_vfs->xDelete(base_vfs, name, sync_folder);
}

int access_file(sqlite3_vfs*, const char* name, int flags, int* out) {
  return base_vfs->xAccess(base_vfs, name, flags, out);
}

int full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return base_vfs->xFullPathname(base_vfs, name, size, out);
}

void* open_library(sqlite3_vfs*, const char* name) {
  return base_vfs->xDlOpen(base_vfs, name);
}

void library_error(sqlite3_vfs*, int size, char* out) {
  base_vfs->xDlError(base_vfs, size, out);
}

void (*library_symbol(sqlite3_vfs*, void* library, const char* name))() {
  return base_vfs->xDlSym(base_vfs, library, name);
}

void close_library(sqlite3_vfs*, void* library) {
  base_vfs->xDlClose(base_vfs, library);
}

int randomness(sqlite3_vfs*, int size, char* out) {
  return base_vfs->xRandomness(base_vfs, size, out);
}

int sleep_for(sqlite3_vfs*, int microseconds) {
  return base_vfs->xSleep(base_vfs, microseconds);
}

int current_time(sqlite3_vfs*, double* out) {
  return base_vfs->xCurrentTime(base_vfs, out);
}

int last_error(sqlite3_vfs*, int size, char* out) {
  return base_vfs->xGetLastError(base_vfs, size, out);
}

int current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  if (base_vfs->iVersion >= 2 && base_vfs->xCurrentTimeInt64 != nullptr) {
    return base_vfs->xCurrentTimeInt64(base_vfs, out);
  }
  double days = 0;
  const int code = base_vfs->xCurrentTime(base_vfs, &days);
  *out = static_cast<sqlite3_int64>(days * 86'400'000.0);
  return code;
}

sqlite3_vfs* register_vfs() {
  // The system's own layer, not whatever is the default at first use: a default registered later
  // may go away again while this layer lives for the process.
  base_vfs = sqlite3_vfs_find("unix");
  if (base_vfs == nullptr) return nullptr;
  static sqlite3_vfs vfs{
      .iVersion = 2,
      .szOsFile = static_cast<int>(sizeof(ReadAheadFile)) + base_vfs->szOsFile,
      .mxPathname = base_vfs->mxPathname,
      .pNext = nullptr,
      .zName = "vorlik-read-ahead",
      .pAppData = nullptr,
      .xOpen = open_file,
      .xDelete = delete_file,
      .xAccess = access_file,
      .xFullPathname = full_pathname,
      .xDlOpen = open_library,
      .xDlError = library_error,
      .xDlSym = library_symbol,
      .xDlClose = close_library,
      .xRandomness = randomness,
      .xSleep = sleep_for,
      .xCurrentTime = current_time,
      .xGetLastError = last_error,
      .xCurrentTimeInt64 = current_time_int64,
      .xSetSystemCall = nullptr,
      .xGetSystemCall = nullptr,
      .xNextSystemCall = nullptr,
  };
  if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return nullptr;
  return &vfs;
}

}  // namespace

const char* read_ahead_vfs() {
  static sqlite3_vfs* const vfs = register_vfs();
  return vfs != nullptr ? vfs->zName : nullptr;
}

}  // namespace vorlik::db
