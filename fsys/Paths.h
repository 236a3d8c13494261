// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Folder paths: the one form a folder takes in the program, and joining a folder and an entry.

#include <string>

// "/" joins a folder and an entry unless the folder already ends in "/".
std::string FolderPrefix(const std::string& folder);
std::string JoinPath(const std::string& folder, const std::string& entry);

// True for a folder, or a link to one.
bool IsFolder(const std::string& path);

// The folder as the folder dialog gives it: absolute, normalised, no trailing "/" but the
// root's; an empty text is the working folder. The text stays as given when that cannot be had.
std::string FullFolder(const std::string& folder);

// Makes the folder `path` (absolute) and every folder on its way that is missing, each for its
// owner alone (0700). 0, or the errno of the first that could not be made.
int MakeFolders(const std::string& path);
