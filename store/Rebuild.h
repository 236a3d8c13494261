// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rebuilding files through temporary files: many at a time, with one flush for all of them.
//
// A rebuilt file is written whole to an unnamed file in its folder (O_TMPFILE), so that a killed
// run leaves nothing behind. Once every file of a batch is written, one flush makes them durable
// together; then, in list order, each gets a hidden name and is renamed over its original, and
// one fsync of each folder makes the renames durable. Where the file system has no unnamed
// files (FAT, exFAT, NFS), the temporary files are named from the start. Every hidden name
// begins with a prefix that a record in the state folder claims before the first such name
// appears, so that the next run on that folder knows them for the program's own and removes them
// (RemoveRebuildLeftovers). A file with several hard links gets its new content copied back into
// the same inode, under a record that lets the next run finish the copy.
//
// Every step on the entries of the replaced file's folder (the temporary file, its hidden name,
// the rename over the original, the looks that the name still leads to the file read, the flush
// of the folder) goes through one open descriptor of that folder, reached once: a folder swapped
// for a link meanwhile, or an original swapped for one, never steers a step elsewhere. The records
// keep paths, for a later run.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/FileAccess.h"

// One rebuilt file waiting for its flush and its rename.
struct TPendingRewrite {
  std::string target;  // the path replaced (a symbolic link's target, so the link stays a link)
  std::string folder;  // the folder of `target`, as a path: for its claim and the records
  // That folder, open: every step on its entries goes through it. The rewrites of one folder in
  // a batch share it (ShareFolder).
  std::shared_ptr<const TFd> folderFd;
  dev_t folderDevice = 0;  // what `folderFd` is
  ino_t folderInode = 0;
  std::string entry;     // `target`'s name in it
  TFd temp;              // the new content, written whole
  std::string tempName;  // its name in the folder where the file system has no unnamed files; else empty
  dev_t device = 0;      // the file it replaces
  ino_t inode = 0;
  std::int64_t sourceSize = 0;  // the file as it was read: one changed since (an appender) is left
  timespec sourceModified{};
  std::int64_t bytes = 0;
  bool copyBack = false;   // several hard links: the new content is copied into the same inode
  bool carriesV1 = false;  // the new content holds the new ID3v1 block: it stands or falls with it
  bool claimed = false;    // holds its folder's claim on hidden names
};

// Writes the new content of `fileName` (opened as `source`, described by `info`): `prefix`,
// its bytes from `copyFrom` to `copyTo` (-1: its end), then `suffix`. Keeps the mode (made
// writable by the owner), owner and group where permitted, and the extended attributes (ACLs
// among them). The file replaced is the one of `info`: the name itself, or, for a symbolic link
// that fsys/Reach.h lets a change follow, the entry it leads to (its folder opened from the
// link's real path, and the entry checked there to be that very file). False, with errno, on
// failure (ESTALE: the name leads elsewhere now, or through another user's link); nothing is
// then left behind.
bool StartRewrite(const std::string& fileName, const TFd& source, const struct stat& info,
                  const std::string& prefix, std::int64_t copyFrom, TPendingRewrite& pending,
                  std::int64_t copyTo = -1, std::string_view suffix = {});

// Makes every waiting file durable with as few flushes as the file systems need, then puts each
// in place of its original in list order, never over a file other than the one that was copied
// (ESTALE). Answers the errno of each (0: the new content is in place).
std::vector<int> FinishRewrites(std::vector<TPendingRewrite>& list);

// Drops a rewrite that will not be finished; nothing is left behind.
void Abandon(TPendingRewrite& pending);

// Where the folder of `pending` is that of the last rewrite of `waiting`, `pending` keeps that
// one's descriptor and closes its own: a batch holds one descriptor per folder.
void ShareFolder(TPendingRewrite& pending, const std::vector<TPendingRewrite>& waiting);

// StartRewrite and FinishRewrites of one file.
bool RewriteWholeFile(const std::string& fileName, const TFd& source, const struct stat& info,
                      const std::string& prefix, std::int64_t copyFrom, std::int64_t copyTo = -1,
                      std::string_view suffix = {});

// Finishes the copies into hard-linked files that a killed run left half done, and removes the
// temporary files a killed run left in `folder`. Only names its records claim are touched; a
// user's own file (an editor's "song.mp3~") never is.
void RemoveRebuildLeftovers(const std::string& folder);

// What finishing the records of rebuilds cut short did.
struct TRebuildRecovery {
  std::vector<std::string> finished;                // files whose copy-back is now whole
  std::vector<std::pair<std::string, int>> failed;  // files whose copy-back failed again, errno
  int waiting = 0;  // records of folders that cannot be reached now, kept for a later run
};

// Finishes every record of a rebuild whose process has ended, whatever folder it names: the
// copies into hard-linked files cut short, then the hidden files of killed rebuilds. A record of a
// folder that cannot be reached stays. Until the next such run, the files whose copy is still not
// finished are refused for writing (CopyUnfinished).
TRebuildRecovery RecoverRebuildRecords();

// Whether the file of `info` is one whose copy-back the last RecoverRebuildRecords could not
// finish: it holds only some of its new content, and a write would be lost when the copy ends.
bool CopyUnfinished(const struct stat& info);

// Where the records of rebuilds in progress are kept: $XDG_STATE_HOME/quarn-m3u/rebuilds, or
// ~/.local/state/quarn-m3u/rebuilds; never inside a music folder.
std::string RebuildRecordFolder();

// A seam for tests: a failure (an errno) at a step of FinishRewrites, and named temporary files
// where the file system has unnamed ones. BeforeCopyBack comes once the record of a copy into a
// hard-linked file is written; a failure there leaves the copy to the next run.
enum class TRebuildStep { BeforeFlush, AfterFlush, BeforeRename, BeforeCopyBack };
struct TRebuildSeam {
  std::function<int(TRebuildStep step, std::size_t index)> fault;
  bool namedTemps = false;
};
TRebuildSeam& RebuildSeam();
