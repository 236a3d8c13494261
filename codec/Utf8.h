// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UTF-8, the program's own text: validation, decoding one character at a time, encoding.

#include <cstddef>
#include <string>
#include <string_view>

bool IsValidUtf8(std::string_view bytes);
// Where the run of ASCII bytes (the same in UTF-8, Windows-1252 and Latin-1) from `pos` ends.
std::size_t AsciiRunEnd(std::string_view bytes, std::size_t pos);

// Decodes one UTF-8 character at `pos` and moves `pos` past it. Returns false (and moves one
// byte) on an invalid sequence. Overlong forms and surrogates are invalid.
bool NextUtf8Char(std::string_view text, std::size_t& pos, char32_t& ch);

// The characters of a UTF-8 text, as NextUtf8Char steps over them.
std::size_t Utf8Length(std::string_view text);

void AppendUtf8(std::string& out, char32_t ch);
