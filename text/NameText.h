// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's text work on file names. A name is kept as the exact bytes the file system
// gave. Character work decodes it: as UTF-8 when it is valid UTF-8, else as Windows-1252.
// A changed name is encoded back the way it came in, so a Windows-1252 name stays Windows-1252.

#include <string>
#include <string_view>
#include <vector>

// The name as UTF-8 text for display, reports and tags; a path's names each on its own.
std::string DecodeName(std::string_view name);

// UTF-8 text encoded like `original` (itself when `original` is valid UTF-8, else Windows-1252;
// a character Windows-1252 lacks becomes "?").
std::string EncodeNameLike(std::string_view utf8, std::string_view original);

// Case change one character at a time, each character to exactly one character (ß stays ß).
// In a Windows-1252 name a character whose other case Windows-1252 lacks stays as it was.
std::string ToUpperName(std::string_view name);
std::string ToLowerName(std::string_view name);

// First character and every character after a space in upper case, all others in lower case.
std::string CapitalizeWords(std::string_view name);

// The 28 accented letters àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ become their plain letters.
std::string RemoveAccents(std::string_view name);

// Wildcard match ("*" any run, "?" any one character) of a decoded name, ignoring letter case.
// An empty pattern matches nothing. Both texts are decoded as names are.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The decoded characters of a name, case-folded: what MatchesPattern compares.
std::u32string FoldedChars(std::string_view name);

// Two names whose folded characters are equal: a rename from one to the other changes only
// letter case. The same fold as MatchesPattern, so a name a mask takes for another is the one a
// rename takes for a new spelling of it.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// A pattern decoded and folded once, for matching many names.
class TNamePattern {
 public:
  explicit TNamePattern(std::string_view pattern);
  bool Matches(std::string_view name) const { return MatchesFolded(FoldedChars(name)); }
  bool MatchesFolded(std::u32string_view foldedName) const;

 private:
  std::u32string m_folded;
  bool m_empty = true;
};

// Sorts names in place: the user's locale, ignoring letter case (a root collation under the
// C/POSIX locale), ties broken by the bytes so the order is always the same.
void SortNames(std::vector<std::string>& names);
// The same, moving the flags of `along` (one per name) with their names.
void SortNames(std::vector<std::string>& names, std::vector<bool>& along);

// SortNames with the collation of a named locale ("pt_BR", "de_DE", "C", ...) in place of the
// user's; "C" and "POSIX" take the root collation as SortNames does.
void SortNamesForLocale(std::vector<std::string>& names, const std::string& localeName);
