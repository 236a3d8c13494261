// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blank text: bytes 0 to 32 (the space and the control characters), which a text box, a mask
// and a performer's name ignore at their ends.

#include <string_view>

inline bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= 32; }

// True when the text holds nothing but blanks (an empty text too).
inline bool IsBlankText(std::string_view text) {
  for (const char c : text) {
    if (!IsBlankChar(c)) {
      return false;
    }
  }
  return true;
}
