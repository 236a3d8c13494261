// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MPEG audio (MPEG-1, MPEG-2 and MPEG-2.5, layers I, II and III): the facts of a file's audio
// stream, read from its frame headers and from a Xing/Info or VBRI header in the first frame.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum class TMpegVersion { None, Mpeg1, Mpeg2, Mpeg25 };

// Where a duration came from.
enum class TDurationSource {
  None,          // no MPEG audio found
  Xing,          // the frame count of a Xing or Info header
  Vbri,          // the frame count of a VBRI header
  ConstantRate,  // the audio's size at the first frame's bit rate
  FrameWalk,     // every frame counted
};

struct TMpegFrameHeader {
  TMpegVersion version = TMpegVersion::None;
  int layer = 0;       // 1, 2 or 3
  int bitrate = 0;     // kbit/s
  int sampleRate = 0;  // Hz
  int channels = 0;    // 1 or 2
  bool padded = false;
  bool crc = false;
  int frameLength = 0;  // bytes, header included
  int samplesPerFrame = 0;
};

// ISO 11172-3 2.4.2.3 / ISO 13818-3: the four bytes of a frame header. False for a free-format
// or reserved bit rate, a reserved version, layer, sample rate or emphasis.
bool ParseFrameHeader(std::string_view fourBytes, TMpegFrameHeader& header);

struct TMpegAudio {
  bool found = false;
  TMpegVersion version = TMpegVersion::None;
  int layer = 0;
  int bitrate = 0;  // kbit/s: the frame's for a constant rate, else the average
  int sampleRate = 0;
  int channels = 0;
  bool vbr = false;
  std::int64_t frames = 0;  // audio frames (a Xing, Info or VBRI frame not counted)
  double duration = -1;     // seconds; -1 when unknown
  TDurationSource source = TDurationSource::None;
  std::int64_t firstFrame = -1;  // offset of the first frame in the file

  // The duration rounded to whole seconds; -1 when unknown.
  int WholeSeconds() const;
};

// "1", "2", "2.5"; empty for None.
std::string MpegVersionText(TMpegVersion version);
// "Xing", "VBRI", "CBR", "frames"; empty for None.
std::string DurationSourceText(TDurationSource source);

// Reads up to `length` bytes at `offset` into `into`; `got` tells how many came. False on an error.
using TMpegReadAt =
    std::function<bool(std::int64_t offset, char* into, std::size_t length, std::size_t& got)>;

// The audio of a file of `fileLength` bytes. `head` may hold its first bytes and `tail` its last
// ones, so that a usual file needs no read beyond them. A file that is not MPEG audio, holds no
// whole frame, or has no frame sync within the first 64 KiB after its ID3v2 tag gives
// found == false; nothing here fails.
TMpegAudio ReadMpegAudio(std::int64_t fileLength, const TMpegReadAt& readAt, std::string_view head = {},
                         std::string_view tail = {});
// The same over a whole file held in memory.
TMpegAudio ParseMpegAudio(std::string_view fileBytes);
// The same over a regular file (found == false when it cannot be opened).
TMpegAudio LoadMpegAudio(const std::string& fileName);

// How many bytes at the end of a file ReadMpegAudio wants in `tail`: an ID3v1 block and the
// footer of an APE tag before it.
inline constexpr std::size_t kMpegTailBytes = 128 + 32;
