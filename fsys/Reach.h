// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reaching a folder's entries for a change, in a folder that other users may write to.
//
// A symbolic link (to a file or to a folder) is followed for writing, for renaming into or for
// moving into only when it belongs to the user running the program, or when the link, the folder
// that holds it and what it leads to have one owner. This is the kernel's protected_symlinks rule,
// held by the program itself (that setting is often off, and covers only sticky world-writable
// folders), made stricter so that a program run by root is never steered by another user's link
// to a file of root's. Reading follows every link.
//
// An entry is reached through its folder's open descriptor, opened without following a link
// unless the link was judged first, and judged again on the descriptor it is reached through, so
// that a name swapped for a link between a listing and a write never redirects the write.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "fsys/Fd.h"

// The reason an entry the rule leaves alone is given with.
inline constexpr const char* kOthersLinkReason = "link de outro usuário";

// Whether a link (`link`, as lstat saw it) in the folder `folder` may be followed, for a change,
// to `target` (what it leads to, as fstat of an open descriptor of it sees it).
bool MayFollowForChange(const struct stat& link, const struct stat& folder, const struct stat& target);

// How an entry was reached: Opened, OthersLink (another user's link, left alone), or Failed
// (errno set: ENOENT, ELOOP for a link cycle, EACCES...).
enum class TReach { Opened, OthersLink, Failed };

// Opens the entry `name` of the folder open as `folderFd` with `flags` (O_RDONLY, O_RDWR, and
// O_DIRECTORY for a folder; O_CLOEXEC and O_NOCTTY are added): the entry itself when it is not a
// link; what the link leads to when MayFollowForChange allows it. `info` is the fstat of what was
// opened. A name holding "/" or "." or ".." is refused (EINVAL): entries are one level.
TFd OpenEntryForChange(int folderFd, const std::string& name, int flags, struct stat& info, TReach& reach);

// The same judgement without keeping the entry open: what a simulation tells of a name. Opened
// for an entry that is no link, or a link the rule follows; also for a name that does not exist.
TReach JudgeEntryForChange(int folderFd, const std::string& name);

// The text of the entry `name` of the folder open as `folderFd` (AT_FDCWD: `name` is a path) when
// it is a symbolic link; nullopt for anything else, or a link that cannot be read.
std::optional<std::string> LinkTextAt(int folderFd, const std::string& name);

// Opens the folder `path` as the user named it (a link there is the user's own choice), for the
// *At calls: O_DIRECTORY, following links. Invalid with errno on failure.
TFd OpenFolder(const std::string& path);

// Opens the subfolder `name` of `folderFd` to put files in or take them from: a real folder, or
// a link to one that the rule follows. With `make`, a missing one is made (mkdirat, 0777 less the
// umask) and `made` tells so. Anything else there (a file, another user's link) is not entered.
TFd OpenSubfolderForChange(int folderFd, const std::string& name, bool make, bool& made, TReach& reach);

// Opens the folder `path` below the folder open as `folderFd` ("Sub/Álbum"), folder by folder as
// OpenSubfolderForChange enters each, never making one: `reach` tells of the first one that was
// not entered (OthersLink, or Failed with errno).
TFd OpenFolderBelowForChange(int folderFd, const std::string& path, TReach& reach);

// A file's full path split at its last "/": the folder ("/" for the root; "." for a bare name)
// and the entry.
void SplitPath(const std::string& path, std::string& folder, std::string& entry);

// Tests replace these to play files of other users where no second user can be made: `ownerOf`
// answers the owner of what a stat describes, `runningUser` the user the program runs as.
struct TOwnerCalls {
  uid_t (*ownerOf)(const struct stat& info);
  uid_t (*runningUser)();
};
TOwnerCalls& OwnerCalls();
