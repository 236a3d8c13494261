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
// too. Renaming a file to its own name is no change and succeeds.
TFsResult RenameNoReplace(const std::string& from, const std::string& to,
                          TNameChange change = TNameChange::Other);

// Makes a file writable by its owner; other permission bits stay.
TFsResult MakeWritable(const std::string& path);

// The two-step rename RenameNoReplace uses when `to` is the same file as `from` under another
// spelling (a case-insensitive file system): `from` -> a free temporary name -> `to`. When the
// second step fails the file goes back to `from`. The temporary name, a hidden one in the folder
// of `from`, carries the name to go back to: ".quarn-rename-PID-N-NAME.tmp", or
// ".quarn-rename-PID-N.tmp" when that would be too long for the file system. A record in the
// state folder (RenameRecordFolder) names both steps before the first one, and goes when the
// rename ends with nothing left behind; without a record, no rename is made. `to` taken by
// another file is a clash (EEXIST), found before anything moves.
TFsResult RenameThroughTemporary(const std::string& from, const std::string& to);

// The system calls behind RenameNoReplace; tests replace them to play a file system that lacks
// RENAME_NOREPLACE or hard links, or that ignores letter case, or to stop a rename at any of its
// steps. Each returns 0 or -1 with errno. Where RENAME_NOREPLACE is refused, a record covers the
// fallback's steps (link and unlink, or an empty placeholder made by createExclusive and renamed
// over), so that a run cut short between them is finished by the next (RecoverRenameRecords).
struct TRenameCalls {
  int (*renameNoReplace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*rename)(const char* from, const char* to);
  int (*createExclusive)(const char* path);  // a new empty file, closed at once
  int (*unlink)(const char* path);
};
TRenameCalls& RenameCalls();
