// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes into the MPEG audio reader: nothing is read past the file's end, the facts it
// gives are ones a frame header can give, and reading through a short first block and small
// reads gives what reading the whole file gives.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "id3/MpegAudio.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool SameFacts(const TMpegAudio& a, const TMpegAudio& b) {
  return a.found == b.found && a.version == b.version && a.layer == b.layer && a.bitrate == b.bitrate &&
         a.sampleRate == b.sampleRate && a.channels == b.channels && a.vbr == b.vbr && a.frames == b.frames &&
         a.duration == b.duration && a.source == b.source && a.firstFrame == b.firstFrame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const TMpegAudio whole = ParseMpegAudio(file);
  if (whole.found) {
    Check(whole.layer >= 1 && whole.layer <= 3 && whole.channels >= 1 && whole.channels <= 2);
    Check(whole.sampleRate >= 8000 && whole.sampleRate <= 48000 && whole.frames >= 0 && whole.duration >= 0);
    Check(whole.firstFrame >= 0 && static_cast<std::size_t>(whole.firstFrame) < size);
  } else {
    Check(whole.duration == -1 && whole.WholeSeconds() == -1);
  }

  const std::size_t headLength = size == 0 ? 0 : data[0] % 64;
  const TMpegReadAt readAt = [file](std::int64_t offset, char* into, std::size_t count, std::size_t& got) {
    const auto from = static_cast<std::size_t>(offset);
    Check(offset >= 0 && from <= file.size());
    got = file.copy(into, count, from);
    return true;
  };
  const TMpegAudio pieces =
      ReadMpegAudio(static_cast<std::int64_t>(size), readAt, file.substr(0, headLength));
  Check(SameFacts(whole, pieces));
  return 0;
}
