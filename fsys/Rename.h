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

// Renames `from` to `to` (both full paths, any folders of one file system); never replaces an
// existing file, race-free: renameat2(RENAME_NOREPLACE), else link + unlink, else an exclusive
// placeholder. A rename that only changes letter case takes effect on a case-insensitive file
// system too. Renaming a file to its own name is no change and succeeds.
TFsResult RenameNoReplace(const std::string& from, const std::string& to);

// Makes a file writable by its owner; other permission bits stay.
TFsResult MakeWritable(const std::string& path);
