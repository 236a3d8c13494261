// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// POSIX file access shared by the tag classes. Only regular files are opened: a FIFO, device,
// socket or folder gives an error at once, without blocking. A file is read through every
// symbolic link; a file opened for a change is reached through its folder's descriptor, and a
// link there is followed only as fsys/Reach.h allows (another user's link: OthersLink).

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fsys/Fd.h"
#include "fsys/Reach.h"
#include "id3/TagResult.h"

// Opens a regular file (flags O_RDONLY or O_RDWR) without blocking and fills `info`. When it
// gives no file, `why` (if given) tells the reason. A name is looked at with stat before it is
// opened, so that a device is never opened, unless `listedRegular` says that a folder listing
// has just seen a regular file there (its d_type): then the open itself, without blocking, and
// the fstat after it tell what the name leads to now.
TFd OpenRegular(const std::string& fileName, int flags, struct stat& info, TTagResult* why = nullptr,
                bool listedRegular = false);

// Opens a regular file for a change, reached through its folder (OpenEntryForChange): for
// reading and writing when the system allows it at once, else for reading only (`writable` tells
// which); see MakeWritable. Another user's link is not followed (OthersLink). A file whose
// copy-back waits under a record (CopyUnfinished) is refused (OpenFailed, EBUSY).
TFd OpenRegularForUpdate(const std::string& fileName, struct stat& info, bool& writable,
                         TTagResult* why = nullptr, bool listedRegular = false);

// Reaches a file as OpenRegularForUpdate does, with the same answers, but opens it for reading
// only: what a simulation of a change looks at. `writeError` is 0 when the change could write
// the file (at once, or once made writable by its owner), else the errno it would fail with.
TFd OpenRegularForCheck(const std::string& fileName, struct stat& info, int& writeError,
                        TTagResult* why = nullptr, bool listedRegular = false);

// Makes the file of `fd` writable by its owner and, when `fd` was opened for reading only, swaps
// it for one opened for reading and writing (the name must still lead to the same file).
bool MakeWritable(const std::string& fileName, TFd& fd, struct stat& info, bool& writable);

// Reopens the file of `info` for reading and writing through its folder, after making it
// writable by its owner ("attributes none"). Fails (ESTALE) when the name no longer leads to
// the same file, or only through another user's link.
TFd ReopenWritable(const std::string& fileName, const TFd& readOnly, const struct stat& info);

// The folder of `fileName`, open for reaching its entry (`entry`, the name's last part) with the
// *At calls: OpenFolder, or, for a folder the user may enter but not list, a descriptor of the
// place alone (O_PATH), which serves every *At call but no flush. Invalid with errno on failure.
TFd OpenParentFolder(const std::string& fileName, std::string& entry);

// JudgeEntryForChange of the file's entry in its folder: OthersLink for another user's link that
// a change would not follow. A folder that cannot be opened gives Opened: the change fails on it.
TReach JudgeForChange(const std::string& fileName);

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

// The flushes of the store library: fsync, fdatasync and syncfs, which a kill test may leave out
// (SkipFlushes): a killed process loses nothing a flush would keep, and a test that kills a batch
// at each of its hundreds of steps would spend its time on the disk.
int Flush(int fd);
int FlushData(int fd);
int FlushFileSystem(int fd);
bool& SkipFlushes();

// Kill tests: every step of the store library that changes a music file or a record of one calls
// KillPoint() just before its system call. A test that set SetKillPoint(n) in a child process sees
// that process end at once (_exit, nothing flushed or cleaned up: as a kill leaves it) at the n-th
// step; KillPointsPassed tells how many steps a run took.
void KillPoint();
void SetKillPoint(long step);  // 0: never
long KillPointsPassed();
