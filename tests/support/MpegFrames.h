// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MPEG audio frames built byte by byte: headers by their fields, frames of silence (zero bodies,
// so no false frame sync inside them), Xing/Info and VBRI header frames.

#include <cstdint>
#include <string>

// One frame's header fields. Version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5.
struct TFrameSpec {
  int versionBits = 3;
  int layer = 3;
  int bitrate = 128;       // kbit/s
  int sampleRate = 48000;  // Hz
  bool mono = false;
  bool padded = false;
};

inline int BitrateIndexOf(const TFrameSpec& spec) {
  static const int kMpeg1Layer3[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kMpeg1Layer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static const int kMpeg1Layer1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
  static const int kMpeg2Layer23[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  const int* row = spec.versionBits != 3 ? kMpeg2Layer23
                   : spec.layer == 1     ? kMpeg1Layer1
                   : spec.layer == 2     ? kMpeg1Layer2
                                         : kMpeg1Layer3;
  for (int i = 1; i < 15; ++i) {
    if (row[i] == spec.bitrate) {
      return i;
    }
  }
  return 15;  // no such rate: an invalid header
}

inline int RateIndexOf(const TFrameSpec& spec) {
  const int base = spec.versionBits == 3 ? 1 : spec.versionBits == 2 ? 2 : 4;
  const int rates[3] = {44100 / base, 48000 / base, 32000 / base};
  for (int i = 0; i < 3; ++i) {
    if (rates[i] == spec.sampleRate) {
      return i;
    }
  }
  return 3;
}

inline std::string FrameHeaderBytes(const TFrameSpec& spec) {
  return {'\xFF', static_cast<char>(0xE0 | (spec.versionBits << 3) | ((4 - spec.layer) << 1) | 1),
          static_cast<char>((BitrateIndexOf(spec) << 4) | (RateIndexOf(spec) << 2) | (spec.padded ? 2 : 0)),
          static_cast<char>(spec.mono ? 0xC0 : 0x00)};
}

inline int SamplesPerFrame(const TFrameSpec& spec) {
  return spec.layer == 1 ? 384 : spec.layer == 2 || spec.versionBits == 3 ? 1152 : 576;
}

// ISO 11172-3 2.4.3.1: slots per frame from the bit rate and the sample rate.
inline int FrameLength(const TFrameSpec& spec) {
  if (spec.layer == 1) {
    return (12 * spec.bitrate * 1000 / spec.sampleRate + (spec.padded ? 1 : 0)) * 4;
  }
  return SamplesPerFrame(spec) / 8 * spec.bitrate * 1000 / spec.sampleRate + (spec.padded ? 1 : 0);
}

inline std::string MpegFrame(const TFrameSpec& spec) {
  std::string frame = FrameHeaderBytes(spec);
  frame.resize(static_cast<std::size_t>(FrameLength(spec)), '\0');
  return frame;
}

inline std::string MpegFrames(const TFrameSpec& spec, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += MpegFrame(spec);
  }
  return bytes;
}

inline std::string BigEndianBytes(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>(n & 0xFF)};
}

// A layer III frame holding a Xing ("Xing") or Info ("Info") header with a frame and byte count,
// placed after the side information as LAME places it.
inline std::string XingFrame(const TFrameSpec& spec, const std::string& id, std::uint32_t frames,
                             std::uint32_t bytes) {
  std::string frame = MpegFrame(spec);
  const std::size_t side = spec.versionBits == 3 ? (spec.mono ? 17 : 32) : (spec.mono ? 9 : 17);
  frame.replace(4 + side, 16, id + BigEndianBytes(3) + BigEndianBytes(frames) + BigEndianBytes(bytes));
  return frame;
}

// A frame holding a VBRI header 32 bytes after its header.
inline std::string VbriFrame(const TFrameSpec& spec, std::uint32_t frames, std::uint32_t bytes) {
  std::string frame = MpegFrame(spec);
  const std::string vbri = std::string("VBRI") + std::string("\x00\x01\x00\x00\x00\x50", 6) +
                           BigEndianBytes(bytes) + BigEndianBytes(frames);
  frame.replace(36, vbri.size(), vbri);
  return frame;
}
