// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Renaming and moving files without ever replacing an existing file.

#include <string>

// FolderPrefix and JoinPath, which name a rename's two paths.
#include "fsys/Paths.h"
// The leftovers a rename cut short leaves, and putting them back.
#include "fsys/InterruptedRename.h"

struct TFsResult {
  bool ok = false;
  int error = 0;  // errno of the failure (EEXIST when the target name is taken)
};

// What the caller knows of a new name in the same folder. Whether it differs from the old one
// only in letter case is the caller's to say, by the case fold the program matches names with.
enum class TNameChange { Other, CaseOnly };

// Renames `from` to `to` (both full paths, any folders of one file system); never replaces an
// existing file, race-free: renameat2(RENAME_NOREPLACE), else link + unlink, else an exclusive
// placeholder. A rename that only changes letter case (`to` reaches `from` itself, or the caller
// says CaseOnly for a name in the same folder) takes effect on a case-insensitive file system
// too. Renaming a file to its own name is no change and succeeds. The folders of both paths are
// opened once and the rename is RenameNoReplaceAt's.
TFsResult RenameNoReplace(const std::string& from, const std::string& to,
                          TNameChange change = TNameChange::Other);

// The same between the entry `fromName` of the folder open as `fromFolder` and the name `toName`
// of the folder open as `toFolder` (the same descriptor, or two of one folder, for a rename in
// place): every step goes through the descriptors, so a folder swapped for a link after it was
// opened never redirects the rename. Names are entries of one level; any other (empty, ".",
// "..", holding "/") is refused with EINVAL. A link renamed is the link itself.
TFsResult RenameNoReplaceAt(int fromFolder, const std::string& fromName, int toFolder,
                            const std::string& toName, TNameChange change = TNameChange::Other);

// Makes a file writable by its owner; other permission bits stay.
TFsResult MakeWritable(const std::string& path);

// The two-step rename RenameNoReplace uses when `to` is the same file as `from` under another
// spelling (a case-insensitive file system): `from` -> a free temporary name -> `to`, both in one
// folder (else EINVAL). When the second step fails the file goes back to `from`. The temporary
// name, a hidden one in that folder, carries the name to go back to:
// ".quarn-rename-PID-N-NAME.tmp", or ".quarn-rename-PID-N.tmp" when that would be too long for
// the file system. A record in the state folder (RenameRecordFolder) names both steps, by the
// folder's full path, before the first one, and goes when the rename ends with nothing left
// behind; without a record, no rename is made. `to` taken by another file is a clash (EEXIST),
// found before anything moves.
TFsResult RenameThroughTemporary(const std::string& from, const std::string& to);
// The same for two entries of the folder open as `folder`.
TFsResult RenameThroughTemporaryAt(int folder, const std::string& from, const std::string& to);

// The system calls behind the renames, each on names relative to a folder's descriptor (AT_FDCWD
// and full paths where a record is finished); tests replace them to play a file system that
// lacks RENAME_NOREPLACE or hard links, or that ignores letter case, or to stop a rename at any
// of its steps. Each returns 0 or -1 with errno. Where RENAME_NOREPLACE is refused, a record
// covers the fallback's steps (link and unlink, or an empty placeholder made by createExclusive
// and renamed over), so that a run cut short between them is finished by the next
// (RecoverRenameRecords).
struct TRenameCalls {
  int (*renameNoReplace)(int fromFolder, const char* from, int toFolder, const char* to);
  int (*link)(int fromFolder, const char* from, int toFolder, const char* to);
  int (*rename)(int fromFolder, const char* from, int toFolder, const char* to);
  int (*createExclusive)(int folder, const char* name);  // a new empty file, closed at once
  int (*unlink)(int folder, const char* name);
};
TRenameCalls& RenameCalls();
