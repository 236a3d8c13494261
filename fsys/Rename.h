#pragma once
// Renaming and moving files without ever replacing an existing file.

#include <string>

struct TFsResult {
  bool ok = false;
  int error = 0;  // errno of the failure (EEXIST when the target name is taken)
};

// "/" joins a folder and an entry unless the folder already ends in "/".
std::string FolderPrefix(const std::string& folder);
std::string JoinPath(const std::string& folder, const std::string& entry);
// True for a folder, or a link to one.
bool IsFolder(const std::string& path);

// Renames `from` to `to` (both full paths, any folders of one file system); never replaces an
// existing file, race-free: renameat2(RENAME_NOREPLACE), else link + unlink, else an exclusive
// placeholder. A rename that only changes letter case takes effect on a case-insensitive file
// system too. Renaming a file to its own name is no change and succeeds.
TFsResult RenameNoReplace(const std::string& from, const std::string& to);

// Makes a file writable by its owner; other permission bits stay.
TFsResult MakeWritable(const std::string& path);

// The two-step rename RenameNoReplace uses when `to` is the same file as `from` under another
// spelling (a case-insensitive file system): `from` -> a free temporary name -> `to`. When the
// second step fails the file goes back to `from`; it never stays under the temporary name.
TFsResult RenameThroughTemporary(const std::string& from, const std::string& to);

// The system calls behind RenameNoReplace; tests replace them to play a file system that lacks
// RENAME_NOREPLACE or hard links, or that ignores letter case. Each returns 0 or -1 with errno.
struct TRenameCalls {
  int (*renameNoReplace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*rename)(const char* from, const char* to);
};
TRenameCalls& RenameCalls();
