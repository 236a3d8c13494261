// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What became of a tag's load, store or strip on a file, said where it happened: the callers
// word it, and need not look at the file again to guess.

#include <cstdint>

enum class TTagStatus : std::uint8_t {
  Ok,            // read with a tag, written, or cut off
  NoTag,         // read: the file holds no such tag (nothing to cut off, for a strip)
  NotAsked,      // the operation did not concern this tag
  NotFound,      // no file of that name (stat gave ENOENT)
  AccessDenied,  // the file may not be opened (EACCES, EPERM)
  Folder,        // the name is a folder
  NotRegular,    // a device, FIFO or socket
  OpenFailed,    // the file could not be opened for another reason
  TooShort,      // shorter than the tag needs: 128 bytes for ID3v1, a 10-byte header for ID3v2
  ReadFailed,    // a read of the open file failed, or gave fewer bytes than the file had
  WriteFailed,   // the file was opened and read, but the change could not be made
  Damaged,       // the old ID3v2 tag's end cannot be told (`error`: a TTagDamage): the file is left
  OthersLink,    // for a change: the name is another user's link, which is not followed (fsys/Reach.h)
};

struct TTagResult {
  TTagStatus status = TTagStatus::NotAsked;
  int error = 0;  // the errno value the failing step left, where there was one

  // What the boolean LoadTag, StoreTag and StripTag answer.
  bool Succeeded() const { return status == TTagStatus::Ok || status == TTagStatus::NoTag; }
  // The name leads to no regular file that could be opened (or, for a change, may be): the tag
  // played no part.
  bool FileUnusable() const {
    return status == TTagStatus::NotFound || status == TTagStatus::AccessDenied ||
           status == TTagStatus::Folder || status == TTagStatus::NotRegular ||
           status == TTagStatus::OpenFailed || status == TTagStatus::OthersLink;
  }
};

inline TTagResult TagFailure(TTagStatus status, int error = 0) { return {status, error}; }
