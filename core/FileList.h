// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file list: the entries of one folder that match a mask, as every window and tool sees
// them. Files by bare name, subfolders as "[name]", sorted ignoring letter case.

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
};
