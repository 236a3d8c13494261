// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the history keeps of the bytes a tag write replaces at the start of a file (the ID3v2 tag,
// its padding), to put them back byte for byte once the write is taken back.
//
// A large frame the write keeps is still in the file afterwards, so it is not held twice: its
// content is named by its length, a checksum and its first bytes, and found again in the bytes
// the file holds when the image is put back. Frames the write replaces, headers and small frames
// are held byte for byte; a run of zeros (padding) by its length. A tag the walk cannot follow
// (unsynchronised, damaged) is held whole.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Frames from this many content bytes on are named rather than held, unless the write replaces
// them.
inline constexpr std::size_t kNamedFrameFrom = 512;

// The image of `region`; `replaced(id)` tells whether the write replaces the frames of that id
// (their content is then held byte for byte).
std::string KeepTagImage(std::string_view region, const std::function<bool(std::string_view id)>& replaced);

// The image of `region` for a write that puts `next` in its place (the bytes the file holds there
// afterwards): a frame is named only when `next` holds a frame of the same content, which an undo
// finds again; every other frame is held byte for byte. For a write that may replace any frame.
std::string KeepTagImageAgainst(std::string_view region, std::string_view next);

// The bytes of `image` again, with the frames it names found in `now` (the bytes the file holds
// where the image goes). False when the image is damaged or a frame it names is not in `now` as
// it was: then the bytes cannot be had exactly.
bool PutBackTagImage(std::string_view image, std::string_view now, std::string& region);

// The bytes of `image` with every frame it names as zeros of its length: the frames it holds
// byte for byte (those the write replaces among them) where they stood. False for a damaged
// image.
bool TagImageOutline(std::string_view image, std::string& region);

// The length of the bytes the image stands for; -1 for a damaged image.
std::int64_t TagImageLength(std::string_view image);

// The 64-bit checksum an image keeps of bytes: four lanes of 8-byte little-endian words w, each
// h = (h ^ w) * FNV prime, h ^= h >> 32 (lane i over the words 4k + i), the lanes then folded the
// same way into the length, then the last 0-31 bytes one by one as FNV-1a 64.
std::uint64_t TagBytesChecksum(std::string_view bytes);
