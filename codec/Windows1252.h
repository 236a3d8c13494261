// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows-1252, the code page of ID3v1 fields and of ID3v2 frames with encoding byte 0.
// The program's own text is UTF-8; this is the one table that converts between the two.
// The five bytes Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D) map to the C1 controls
// of the same value and back, so every byte survives a round trip.

#include <string>
#include <string_view>

#include "codec/Utf8.h"

// The character of a Windows-1252 byte.
char32_t Windows1252Char(unsigned char byte);

// The Windows-1252 byte of a character, or -1 when the code page has none.
int Windows1252Byte(char32_t ch);

std::string Windows1252ToUtf8(std::string_view bytes);

// Characters without a Windows-1252 byte, and bytes that are not valid UTF-8, become `missing`.
std::string Utf8ToWindows1252(std::string_view utf8, char missing = '?');

// True when every character of the UTF-8 text has a Windows-1252 byte.
bool FitsWindows1252(std::string_view utf8);

// ISO-8859-1 as ID3v2 encoding 0 means it to every other reader: U+0000-U+007F and U+00A0-U+00FF,
// one byte each (the C1 controls U+0080-U+009F count as outside, since no text uses them).
bool IsLatin1Char(char32_t ch);
bool FitsLatin1(std::string_view utf8);
// Characters outside ISO-8859-1, and bytes that are not valid UTF-8, become `missing`.
std::string Utf8ToLatin1(std::string_view utf8, char missing = '?');
