#pragma once
// POSIX file access shared by the tag classes. Only regular files are opened: a FIFO, device,
// socket or folder gives an error at once, without blocking. Symbolic links are followed.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fsys/Fd.h"
#include "id3/TagResult.h"

// Opens a regular file (flags O_RDONLY or O_RDWR) without blocking and fills `info`. When it
// gives no file, `why` (if given) tells the reason. A name is looked at with stat before it is
// opened, so that a device is never opened, unless `listedRegular` says that a folder listing
// has just seen a regular file there (its d_type): then the open itself, without blocking, and
// the fstat after it tell what the name leads to now.
TFd OpenRegular(const std::string& fileName, int flags, struct stat& info, TTagResult* why = nullptr,
                bool listedRegular = false);

// Opens a regular file for a change: for reading and writing when the system allows it at once,
// else for reading only (`writable` tells which); see MakeWritable. A file whose copy-back waits
// under a record (CopyUnfinished) is refused (OpenFailed, EBUSY).
TFd OpenRegularForUpdate(const std::string& fileName, struct stat& info, bool& writable,
                         TTagResult* why = nullptr, bool listedRegular = false);

// Makes the file of `fd` writable by its owner and, when `fd` was opened for reading only, swaps
// it for one opened for reading and writing (the name must still lead to the same file).
bool MakeWritable(const std::string& fileName, TFd& fd, struct stat& info, bool& writable);

// Reopens the file of `info` for reading and writing, after making it writable by its owner
// ("attributes none"). Fails when the name no longer leads to the same file.
TFd ReopenWritable(const std::string& fileName, const TFd& readOnly, const struct stat& info);

// Makes the open file writable by its owner; other permission bits stay.
bool MakeOwnerWritable(const TFd& fd, const struct stat& info);

// Reads up to `length` bytes at `offset`; fewer only at the end of the file. False on an error.
bool ReadAt(const TFd& fd, std::int64_t offset, std::size_t length, std::string& out);
// The same into `buffer`; `got` tells how many bytes came.
bool ReadAt(const TFd& fd, std::int64_t offset, char* buffer, std::size_t length, std::size_t& got);

// Writes all of `bytes` at `offset`.
bool WriteAt(const TFd& fd, std::int64_t offset, std::string_view bytes);

// Whether one syncfs on the file system of `fd` writes every file and commits their metadata in
// one go (ext2/3/4, XFS, Btrfs, tmpfs, F2FS); elsewhere (FUSE, network file systems) each file is
// flushed itself.
bool SyncfsIsWhole(int fd);
// Below this many files on one file system, each is flushed itself: a syncfs also writes what
// other programs left pending there.
inline constexpr std::size_t kSyncfsFrom = 4;

// Kill tests: every step of the store library that changes a music file or a record of one calls
// KillPoint() just before its system call. A test that set SetKillPoint(n) in a child process sees
// that process end at once (_exit, nothing flushed or cleaned up: as a kill leaves it) at the n-th
// step; KillPointsPassed tells how many steps a run took.
void KillPoint();
void SetKillPoint(long step);  // 0: never
long KillPointsPassed();
