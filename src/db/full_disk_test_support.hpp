/*
 * Wraps SQLite's default file layer to simulate running out of space. SQLite opens a file through
 * `open`, which places a small wrapper in front of the real file's own data. Every later call on
 * that file goes through `kMethods` to the real file's methods, and only `write` looks at the
 * shared full flag first. Reads, syncs, truncation and locking keep working while the disk is
 * full.
 */
#pragma once

// A disk that can be made full on demand: an SQLite VFS that wraps the default one and, while
// full, fails every write with SQLITE_FULL as a full file system does. Writes go to the page
// cache first, so a statement usually runs and fails only when its commit writes the pages.

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace vorlik::db::testing {

// Create it before the connections under test and destroy it after they are closed: SQLite keeps a
// pointer to `vfs_`, and every open file points back to this object. That is also why it cannot be
// copied.
class FullDisk {
 public:
  // Becomes the default VFS for every connection opened while it lives.
  FullDisk() {
    // Looked up before registering; afterwards the default would be this wrapper, and it would
    // forward to itself.
    real_ = sqlite3_vfs_find(nullptr);
    // The copy keeps the default's functions for everything not replaced below, such as deleting
    // files and checking that they exist.
    vfs_ = *real_;
    // SQLite allocates this many bytes for each open file: the wrapper, followed directly by the
    // space the real layer needs.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.zName = "vorlik-full-disk";
    // Lets the static `open` find its way back to this object.
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    // The 1 makes it the default, so connections that name no VFS use it.
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDisk() { sqlite3_vfs_unregister(&vfs_); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // May be switched while connections are open; the next write on any of their files sees it.
  void set_full(bool full) { full_ = full; }

 private:
  // `base` must stay the first member: SQLite knows the file only as a sqlite3_file pointer, which
  // the methods cast back to `File`.
  struct File {
    sqlite3_file base;
    FullDisk* disk;
    sqlite3_file* real;
  };

  static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    auto* disk = static_cast<FullDisk*>(vfs->pAppData);
    auto* wrapper = reinterpret_cast<File*>(file);
    // Leaves pMethods null, which tells SQLite that there is nothing to close if opening fails.
    std::memset(wrapper, 0, sizeof(File));
    wrapper->disk = disk;
    // Points just past the wrapper, into the extra space reserved through szOsFile.
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    const int code = disk->real_->xOpen(disk->real_, name, wrapper->real, flags, out_flags);
    // Follows the real file rather than the return code: SQLite calls xClose whenever pMethods is
    // set, even after a failed open, and the real file then needs its close.
    if (wrapper->real->pMethods != nullptr) wrapper->base.pMethods = &kMethods;
    return code;
  }

  static int close(sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); }
  static int read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), out, amount, offset);
  }
  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    // Refused before the real file is touched, so a failed write leaves no partial data.
    if (reinterpret_cast<File*>(file)->disk->full_) return SQLITE_FULL;
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
  }
  static int truncate(sqlite3_file* file, sqlite3_int64 size) {
    return real(file)->pMethods->xTruncate(real(file), size);
  }
  static int sync(sqlite3_file* file, int flags) {
    return real(file)->pMethods->xSync(real(file), flags);
  }
  static int file_size(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
  }
  static int lock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xLock(real(file), level);
  }
  static int unlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
  }
  static int check_reserved_lock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
  }
  static int file_control(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
  }
  static int sector_size(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
  }
  static int device_characteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
  }
  // The four shared-memory methods are what version 2 adds to version 1; SQLite needs them for
  // write-ahead logging between connections.
  static int shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), page, size, extend, out);
  }
  static int shm_lock(sqlite3_file* file, int offset, int count, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
  }
  static void shm_barrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
  static int shm_unmap(sqlite3_file* file, int remove) {
    return real(file)->pMethods->xShmUnmap(real(file), remove);
  }
  // Version 2, without memory mapping: every page goes through read and write.
  static constexpr sqlite3_io_methods kMethods = {2,
                                                  &close,
                                                  &read,
                                                  &write,
                                                  &truncate,
                                                  &sync,
                                                  &file_size,
                                                  &lock,
                                                  &unlock,
                                                  &check_reserved_lock,
                                                  &file_control,
                                                  &sector_size,
                                                  &device_characteristics,
                                                  &shm_map,
                                                  &shm_lock,
                                                  &shm_barrier,
                                                  &shm_unmap,
                                                  nullptr,
                                                  nullptr};

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  // Atomic, so a test can flip it while another thread is writing.
  std::atomic<bool> full_ = false;
};

}  // namespace vorlik::db::testing
