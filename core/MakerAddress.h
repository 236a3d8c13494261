// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's web address: the comment of every ID3v1 tag and the link of every ID3v2 tag that
// "Salvar Tag" writes, and the last line of the main window's help text.

#include <string_view>

inline constexpr char MakerAddressText[] = "github.com/quarn/quarn-m3u";

// 28 bytes at most, so the ID3v1 comment holds it whole beside a track number.
static_assert(std::string_view(MakerAddressText).size() <= 28);
