// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// In-place writes of music files that a kill cannot tear.
//
// A change is a list of byte ranges of one file, each with the bytes it holds now and the bytes it
// gets, and the file's length before and after (an ID3v1 block appended or cut off). Before the
// first byte of a file changes, a record of every change of the batch (old and new bytes) is made
// durable in the state folder; then the ranges are written, the files flushed, and the record
// removed. A change whose write fails is taken back at once, so a file is either wholly changed or
// as it was. A run killed at any step leaves a record, and RecoverInPlaceWrites (run by the next
// command, whatever folder it works on) finishes it: every range of a file that still holds its old
// or its new bytes gets the new ones. A file that is no longer the one recorded, or whose ranges
// hold other bytes (another program wrote there since), is never written.
//
// A change may first insert whole blocks at the file's start or cut them from it (fallocate's
// FALLOC_FL_INSERT_RANGE and FALLOC_FL_COLLAPSE_RANGE, on ext4 and XFS): a tag that grows or goes
// then moves no audio, and the file keeps its inode, links, owner, mode and attributes. The record
// holds the shift; the ranges are those of the file after it (inserted bytes read as zeros), so
// a kill after the shift is finished from the record like any other, and a kill before it finds
// the file as it was.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/FileAccess.h"

struct TRangeWrite {
  std::int64_t offset = 0;
  std::string before;  // as many bytes as the file holds there now (fewer past its end)
  std::string after;
};

struct TInPlaceChange {
  std::string path;           // the file's name, made absolute (links resolved) when recorded
  TFd fd;                     // the file, open for reading and writing
  struct stat seen {};        // the file as its reading found it: a file changed since is left
  bool madeWritable = false;  // its mode was changed for the write: its change time tells nothing
  std::int64_t lengthAfter = 0;
  // Whole blocks inserted at the start (more than 0) or cut from it (less than 0) before the
  // ranges, whose offsets and `before` bytes are those of the file after the shift.
  std::int64_t shift = 0;
  std::vector<TRangeWrite> ranges;

  std::int64_t LengthBefore() const { return static_cast<std::int64_t>(seen.st_size); }
  bool Empty() const { return ranges.empty() && lengthAfter == LengthBefore() && shift == 0; }
  // Adds a range, dropping the bytes it leaves as they are (only what differs is written).
  void Write(std::int64_t offset, std::string_view before, std::string_view after);
};

// Makes the changes as described above. Answers an errno per change: 0 written; ESTALE when the
// file changed after its reading (size, modification or change time), then left as it was; else
// the error of a write that failed, the file then put back as it was. A record that cannot be
// written fails every change with its error and changes nothing.
std::vector<int> ApplyInPlace(std::vector<TInPlaceChange>& changes);

// What the recovery did with a file named in a record a killed run left.
struct TRecoveredWrite {
  std::string path;
  bool finished = false;  // the new bytes are in place
  bool left = false;      // the file is another now, or holds bytes of another writer: untouched
};

// Finishes every in-place change that a killed run left recorded; a record whose file cannot be
// reached now (its disk is not mounted) is kept for a later run.
std::vector<TRecoveredWrite> RecoverInPlaceWrites();

// The length of the blocks the file system of `fd` (the file `fileName`, described by `info`) can
// insert at a file's start or cut from it, found once per file system by an unnamed file in the
// file's folder; 0 where it cannot (tmpfs, FAT, exFAT, NFS, Btrfs, an ext4 file without extents):
// the file is then rebuilt.
std::int64_t ShiftBlock(const TFd& fd, const struct stat& info, const std::string& fileName);
// A seam for tests: no shifts, every growing tag rebuilt as on a file system without them.
bool& ShiftsDisabled();

// Where the records of in-place writes are kept: the state folder's "escritas", beside the
// records of rebuilds.
std::string InPlaceRecordFolder();
