// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file list: the entries of one folder that match a mask, as every window and tool sees
// them. Files by bare name, subfolders as "[name]", sorted ignoring letter case. Or the files of a
// whole tree of folders, each by its path from the folder chosen ("Intérprete/Álbum/faixa.mp3").

#include <string>
#include <vector>

#include "core/Recovery.h"

// Lists `folder` by `mask` (";"-separated wildcard patterns, matched ignoring case on the
// decoded names; an empty pattern matches nothing; an entry matched by two patterns appears
// twice). A folder that cannot be read gives no entries.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask);
// The same, with `regular` telling by position where the listing saw a regular file (d_type).
std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask,
                                    std::vector<bool>& regular);

// How a tree is walked.
struct TTreeOptions {
  bool followLinks = false;  // enter symbolic links to folders (never into a loop)
  // The files will be changed: a link to a folder is entered only where the rule of fsys/Reach.h
  // lets a change follow it (else it is skipped as "link de outro usuário").
  bool forChange = false;
};

// A folder of a tree that the walk did not enter.
struct TSkippedFolder {
  std::string path;    // from the tree's root ("Sub/Pasta")
  int error = 0;       // errno when it could not be read; 0 when left out by rule
  std::string reason;  // in Portuguese: "acesso negado", "link em laço"
};

struct TTreeListing {
  std::vector<std::string> entries;  // every file by its path from the root
  std::vector<bool> regular;         // by position: the listing saw a regular file
  std::vector<TSkippedFolder> skipped;
  bool rootRead = false;  // the root itself could be read
};

// The files of `root` and of every folder below it that match `mask` (as ListFolder matches),
// depth first: a folder's files in the list's order, then each subfolder in that order. Each
// folder is read once in the file system's own order (one directory stream, a stat only where the
// entry's type is not told), and entered through its parent's descriptor. Hidden folders (".x")
// below the root are left out; a symbolic link to a folder is entered only with `followLinks`,
// and never when it leads back to a folder on its own path; a folder that cannot be read is
// named in `skipped` and the walk goes on. Names keep their bytes.
TTreeListing ListTree(const std::string& root, const std::string& mask, const TTreeOptions& options = {});

class TFileList {
 public:
  // Takes the folder and mask; lists nothing until Reread (the window lists when it shows).
  explicit TFileList(std::string folder, std::string mask = "*.mp3");

  const std::string& Folder() const { return m_folder; }
  const std::string& Mask() const { return m_mask; }
  int Count() const { return static_cast<int>(m_entries.size()); }
  const std::string& Entry(int i) const { return m_entries.at(static_cast<std::size_t>(i)); }
  const std::vector<std::string>& Entries() const { return m_entries; }
  // What the last Reread's recovery put back or repaired, here or in any other folder, or could not.
  const std::vector<TRecoveredFile>& Leftovers() const { return m_leftovers; }

  // Whether the list holds the files of the whole tree below the folder (each by its path from
  // it) instead of the folder's own entries.
  bool Recursive() const { return m_recursive; }
  // A change is stored and listed.
  void SetRecursive(bool recursive);
  // The folders the last tree listing could not read or left out.
  const std::vector<TSkippedFolder>& SkippedFolders() const { return m_skipped; }

  // A different mask (exact comparison) is stored and listed; an equal one changes nothing.
  void SetMask(const std::string& mask);
  // A different folder (exact comparison) is stored in its full form and listed. A folder that
  // cannot be opened leaves the list on its previous folder; returns false then.
  bool SetFolder(const std::string& folder);
  // Finishes the work killed runs left half done (RecoverInterruptedWork), then lists the folder.
  void Reread();

 private:
  std::string m_folder;
  std::string m_mask;
  std::vector<std::string> m_entries;
  std::vector<TRecoveredFile> m_leftovers;
  std::vector<TSkippedFolder> m_skipped;
  bool m_recursive = false;
};
