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

// The repair of `bytes` (a name's bytes, or a text), or nothing when none is sure.
std::optional<TAccentRepair> RepairAccents(std::string_view bytes);
