// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Accents garbled on the way by a wrong code page: UTF-8 read as Windows-1252 or ISO-8859-1 and
// saved again, once or twice ("ConstruÃ§Ã£o"); a DOS rip's CP850 or CP437 bytes shown as
// Windows-1252 ("Constru‡Æo"); names whose bytes are Windows-1252 or DOS, not UTF-8. A text is
// repaired only when one of those round trips explains it exactly and what comes out reads as
// Portuguese, Spanish, French, Italian or German would be written: a wrong repair is worse than
// none, so a text that only looks odd stays as it is.

#include <optional>
#include <string>
#include <string_view>

struct TAccentRepair {
  std::string text;  // UTF-8
  std::string rule;  // what explains it, as the user reads it ("UTF-8 lido como Windows-1252")
};

// The rule of a text garbled once: UTF-8 read as Windows-1252 and saved again.
inline constexpr const char* kUtf8ReadAsWindows1252 = "UTF-8 lido como Windows-1252";

// The repair of `bytes` (a name's bytes, or a text), or nothing when none is sure.
std::optional<TAccentRepair> RepairAccents(std::string_view bytes);

// The repair of a field a tag holds one byte per character (an ID3v1 field, an ID3v2 frame of
// encoding 0), given by those bytes: the text every reader shows (Windows-1252) repaired as
// RepairAccents repairs it. Bytes that are UTF-8 themselves (at least one character of several
// bytes) whose text reads well give that text, with `utf8Rule` as the rule: what was written was
// right, only the field's code page was not.
std::optional<TAccentRepair> RepairSingleByteField(std::string_view bytes, const char* utf8Rule);
