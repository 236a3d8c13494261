// SPDX-License-Identifier: GPL-3.0-or-later
#include "id3/MpegAudio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// How far past the ID3v2 tag the first frame is looked for: players skip junk there too.
constexpr std::int64_t kJunkBound = 64 * 1024;
// How many frames after the first tell whether the bit rate varies.
constexpr int kRateProbeFrames = 8;
constexpr std::size_t kProbeBlock = 8 * 1024;
constexpr std::size_t kWalkBlock = 64 * 1024;

unsigned Byte(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t{Byte(bytes, at)} << 24) | (std::uint32_t{Byte(bytes, at + 1)} << 16) |
         (std::uint32_t{Byte(bytes, at + 2)} << 8) | std::uint32_t{Byte(bytes, at + 3)};
}

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t{Byte(bytes, at + 3)} << 24) | (std::uint32_t{Byte(bytes, at + 2)} << 16) |
         (std::uint32_t{Byte(bytes, at + 1)} << 8) | std::uint32_t{Byte(bytes, at)};
}

// ISO 11172-3 table 2.4.2.3 and ISO 13818-3: kbit/s by index 1..14; MPEG-2 and 2.5 share a row.
constexpr std::array<std::array<int, 15>, 5> kBitrates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 layers II, III
}};
constexpr std::array<int, 3> kSampleRates = {44100, 48000, 32000};  // MPEG-1; halved, quartered

bool SameStream(const TMpegFrameHeader& a, const TMpegFrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

// Bytes of an ID3v2 tag that begins `bytes` (header, frames, padding, footer); 0 when none does.
std::int64_t Id3v2Extent(std::string_view bytes) {
  if (bytes.size() < 10 || bytes.substr(0, 3) != "ID3" || Byte(bytes, 3) == 0xFF || Byte(bytes, 4) == 0xFF) {
    return 0;
  }
  std::int64_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    if (Byte(bytes, i) >= 0x80) {
      return 0;
    }
    size = (size << 7) | Byte(bytes, i);
  }
  // ID3v2.4 3.1: the footer flag adds ten bytes after the padding.
  return size + 10 + ((Byte(bytes, 5) & 0x10) != 0 ? 10 : 0);
}

// A view of the file's bytes that reads blocks on demand. A view it returns stays good until
// the next call.
class TByteWindow {
 public:
  TByteWindow(std::int64_t fileLength, const TMpegReadAt& readAt, std::string_view head)
      : m_fileLength(fileLength), m_readAt(readAt), m_head(head) {}

  std::int64_t FileLength() const { return m_fileLength; }
  void SetBlock(std::size_t block) { m_block = block; }

  // How many bytes from `offset` on are at hand without a read.
  std::size_t AtHand(std::int64_t offset) const {
    const auto head = static_cast<std::int64_t>(m_head.size());
    const std::int64_t bufferEnd = m_start + static_cast<std::int64_t>(m_buffer.size());
    if (offset >= 0 && offset < head) {
      return static_cast<std::size_t>(head - offset);
    }
    return offset >= m_start && offset < bufferEnd ? static_cast<std::size_t>(bufferEnd - offset) : 0;
  }

  // Up to `length` bytes at `offset`; fewer at the end of the file or after a read error.
  std::string_view At(std::int64_t offset, std::size_t length) {
    if (offset < 0 || offset >= m_fileLength) {
      return {};
    }
    length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(length), m_fileLength - offset));
    const auto end = offset + static_cast<std::int64_t>(length);
    if (end <= static_cast<std::int64_t>(m_head.size())) {
      return m_head.substr(static_cast<std::size_t>(offset), length);
    }
    if (offset < m_start || end > m_start + static_cast<std::int64_t>(m_buffer.size())) {
      Load(offset, std::max(length, m_block));
    }
    const auto from = static_cast<std::size_t>(offset - m_start);
    return std::string_view(m_buffer).substr(std::min(from, m_buffer.size()), length);
  }

 private:
  void Load(std::int64_t offset, std::size_t length) {
    length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(length), m_fileLength - offset));
    m_start = offset;
    m_buffer.resize(length);
    std::size_t got = 0;
    if (!m_readAt || !m_readAt(offset, m_buffer.data(), length, got)) {
      got = 0;
    }
    m_buffer.resize(std::min(got, length));
  }

  std::int64_t m_fileLength;
  const TMpegReadAt& m_readAt;
  std::string_view m_head;
  std::string m_buffer;
  std::int64_t m_start = 0;
  std::size_t m_block = kProbeBlock;
};

// Where the audio ends: before an ID3v1 block and an APEv2 tag ahead of it.
std::int64_t AudioEnd(TByteWindow& window, std::string_view tail) {
  std::int64_t end = window.FileLength();
  std::string tailCopy;
  if (tail.empty()) {
    const std::int64_t wanted = std::min<std::int64_t>(end, static_cast<std::int64_t>(kMpegTailBytes));
    tailCopy = std::string(window.At(end - wanted, static_cast<std::size_t>(wanted)));
    tail = tailCopy;
  }
  if (tail.size() >= 128 && tail.substr(tail.size() - 128, 3) == "TAG") {
    end -= 128;
    tail.remove_suffix(128);
  }
  if (tail.size() >= 32 && tail.substr(tail.size() - 32, 8) == "APETAGEX") {
    // APEv2: the footer's size counts the items and the footer; a header adds 32 bytes.
    const std::size_t footer = tail.size() - 32;
    std::int64_t size = LittleEndian32(tail, footer + 12);
    if ((LittleEndian32(tail, footer + 20) & 0x80000000U) != 0) {
      size += 32;
    }
    if (size >= 32 && size <= end) {
      end -= size;
    }
  }
  return end;
}

class TStreamReader {
 public:
  TStreamReader(TByteWindow& window, std::int64_t audioEnd) : m_window(window), m_end(audioEnd) {}

  std::int64_t End() const { return m_end; }

  bool HeaderAt(std::int64_t offset, TMpegFrameHeader& header) {
    return offset + 4 <= m_end && ParseFrameHeader(m_window.At(offset, 4), header);
  }

  // A frame at `offset` counts when the next one follows it (or the audio ends with it).
  bool Confirmed(std::int64_t offset, const TMpegFrameHeader& header) {
    const std::int64_t next = offset + header.frameLength;
    if (next > m_end) {
      return false;
    }
    if (next + 4 > m_end) {
      return true;
    }
    TMpegFrameHeader following;
    return HeaderAt(next, following) && SameStream(header, following);
  }

  // The first confirmed frame in [from, limit]; with `like`, only one of the same stream.
  std::int64_t FindFrame(std::int64_t from, std::int64_t limit, TMpegFrameHeader& header,
                         const TMpegFrameHeader* like = nullptr) {
    limit = std::min(limit, m_end - 4);
    std::int64_t at = from;
    std::string chunk;
    while (at <= limit) {
      auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(limit - at + 4, kProbeBlock));
      // What is at hand comes first: the frame that follows a tag is usually in the first read.
      if (const std::size_t atHand = m_window.AtHand(at); atHand >= 4) {
        wanted = std::min(wanted, atHand);
      }
      chunk.assign(m_window.At(at, wanted));
      if (chunk.size() < 4) {
        return -1;
      }
      for (std::size_t i = 0; i + 4 <= chunk.size(); ++i) {
        if (Byte(chunk, i) != 0xFF || (Byte(chunk, i + 1) & 0xE0) != 0xE0) {
          continue;
        }
        const std::int64_t candidate = at + static_cast<std::int64_t>(i);
        if (ParseFrameHeader(std::string_view(chunk).substr(i, 4), header) &&
            (like == nullptr || SameStream(*like, header)) && Confirmed(candidate, header)) {
          return candidate;
        }
      }
      at += static_cast<std::int64_t>(chunk.size()) - 3;
    }
    return -1;
  }

 private:
  TByteWindow& m_window;
  std::int64_t m_end;
};

// Side information bytes of a layer III frame: the Xing header follows them.
std::size_t SideInfoBytes(const TMpegFrameHeader& header) {
  if (header.version == TMpegVersion::Mpeg1) {
    return header.channels == 1 ? 17 : 32;
  }
  return header.channels == 1 ? 9 : 17;
}

struct TFrameCountHeader {
  TDurationSource source = TDurationSource::None;
  bool present = false;       // a Xing, Info or VBRI frame (it holds no audio)
  bool constantRate = false;  // "Info": LAME's mark of a constant rate
  std::uint32_t frames = 0;
  std::uint32_t bytes = 0;
};

TFrameCountHeader ReadFrameCountHeader(std::string_view frame, const TMpegFrameHeader& header) {
  TFrameCountHeader found;
  if (header.layer == 3) {
    const std::size_t base = 4 + SideInfoBytes(header);
    for (const std::size_t at : {base, base + 2}) {  // some writers count the CRC, some not
      if (at + 8 > frame.size()) {
        break;
      }
      const std::string_view id = frame.substr(at, 4);
      if (id != "Xing" && id != "Info") {
        if (!header.crc) {
          break;
        }
        continue;
      }
      found.present = true;
      found.source = TDurationSource::Xing;
      found.constantRate = id == "Info";
      const std::uint32_t flags = BigEndian32(frame, at + 4);
      std::size_t field = at + 8;
      if ((flags & 1U) != 0 && field + 4 <= frame.size()) {
        found.frames = BigEndian32(frame, field);
        field += 4;
      }
      if ((flags & 2U) != 0 && field + 4 <= frame.size()) {
        found.bytes = BigEndian32(frame, field);
      }
      return found;
    }
  }
  // The VBRI header sits 32 bytes after the frame header.
  if (frame.size() >= 36 + 18 && frame.substr(36, 4) == "VBRI") {
    found.present = true;
    found.source = TDurationSource::Vbri;
    found.bytes = BigEndian32(frame, 36 + 10);
    found.frames = BigEndian32(frame, 36 + 14);
  }
  return found;
}

int Kilobits(double bytes, double seconds) {
  return seconds > 0 ? static_cast<int>(std::lround(bytes * 8.0 / seconds / 1000.0)) : 0;
}

// Counts every frame from `from` to the audio's end; frames of another stream and junk between
// frames are passed over.
void WalkFrames(TStreamReader& stream, TByteWindow& window, std::int64_t from, const TMpegFrameHeader& first,
                TMpegAudio& audio) {
  window.SetBlock(kWalkBlock);
  std::int64_t at = from;
  std::int64_t frames = 0;
  std::int64_t bytes = 0;
  bool varies = false;
  TMpegFrameHeader header;
  while (at + 4 <= stream.End()) {
    if (!stream.HeaderAt(at, header) || !SameStream(first, header) ||
        at + header.frameLength > stream.End()) {
      at = stream.FindFrame(at + 1, stream.End(), header, &first);
      if (at < 0) {
        break;
      }
    }
    varies = varies || header.bitrate != first.bitrate;
    ++frames;
    bytes += header.frameLength;
    at += header.frameLength;
  }
  audio.frames = frames;
  audio.duration = static_cast<double>(frames) * first.samplesPerFrame / first.sampleRate;
  audio.vbr = varies;
  audio.bitrate = varies ? Kilobits(static_cast<double>(bytes), audio.duration) : first.bitrate;
  audio.source = TDurationSource::FrameWalk;
}

}  // namespace

bool ParseFrameHeader(std::string_view fourBytes, TMpegFrameHeader& header) {
  if (fourBytes.size() < 4 || Byte(fourBytes, 0) != 0xFF || (Byte(fourBytes, 1) & 0xE0) != 0xE0) {
    return false;
  }
  const unsigned versionBits = (Byte(fourBytes, 1) >> 3) & 3;
  const unsigned layerBits = (Byte(fourBytes, 1) >> 1) & 3;
  const unsigned bitrateIndex = Byte(fourBytes, 2) >> 4;
  const unsigned rateIndex = (Byte(fourBytes, 2) >> 2) & 3;
  const unsigned emphasis = Byte(fourBytes, 3) & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
      emphasis == 2) {
    return false;
  }
  TMpegFrameHeader h;
  h.version = versionBits == 3   ? TMpegVersion::Mpeg1
              : versionBits == 2 ? TMpegVersion::Mpeg2
                                 : TMpegVersion::Mpeg25;
  h.layer = static_cast<int>(4 - layerBits);
  const bool mpeg1 = h.version == TMpegVersion::Mpeg1;
  const std::size_t row = mpeg1 ? static_cast<std::size_t>(h.layer - 1) : (h.layer == 1 ? 3 : 4);
  h.bitrate = kBitrates[row][bitrateIndex];
  h.sampleRate = kSampleRates[rateIndex] / (mpeg1 ? 1 : h.version == TMpegVersion::Mpeg2 ? 2 : 4);
  h.padded = ((Byte(fourBytes, 2) >> 1) & 1) != 0;
  h.crc = (Byte(fourBytes, 1) & 1) == 0;
  h.channels = (Byte(fourBytes, 3) >> 6) == 3 ? 1 : 2;
  const int bitsPerSecond = h.bitrate * 1000;
  if (h.layer == 1) {
    h.samplesPerFrame = 384;
    h.frameLength = (12 * bitsPerSecond / h.sampleRate + (h.padded ? 1 : 0)) * 4;
  } else {
    // Layer III of MPEG-2 and 2.5 carries one granule, so half the samples of MPEG-1.
    h.samplesPerFrame = h.layer == 3 && !mpeg1 ? 576 : 1152;
    h.frameLength = h.samplesPerFrame / 8 * bitsPerSecond / h.sampleRate + (h.padded ? 1 : 0);
  }
  header = h;
  return true;
}

int TMpegAudio::WholeSeconds() const { return duration < 0 ? -1 : static_cast<int>(std::lround(duration)); }

std::string MpegVersionText(TMpegVersion version) {
  switch (version) {
    case TMpegVersion::Mpeg1:
      return "1";
    case TMpegVersion::Mpeg2:
      return "2";
    case TMpegVersion::Mpeg25:
      return "2.5";
    case TMpegVersion::None:
      break;
  }
  return {};
}

std::string DurationSourceText(TDurationSource source) {
  switch (source) {
    case TDurationSource::Xing:
      return "Xing";
    case TDurationSource::Vbri:
      return "VBRI";
    case TDurationSource::ConstantRate:
      return "CBR";
    case TDurationSource::FrameWalk:
      return "frames";
    case TDurationSource::None:
      break;
  }
  return {};
}

TMpegAudio ReadMpegAudio(std::int64_t fileLength, const TMpegReadAt& readAt, std::string_view head,
                         std::string_view tail) {
  TMpegAudio audio;
  if (fileLength < 4) {
    return audio;
  }
  TByteWindow window(fileLength, readAt, head);
  TStreamReader stream(window, AudioEnd(window, tail));

  // ID3v2 tags first (some files carry two), then junk up to the bound.
  std::int64_t start = 0;
  for (int tags = 0; tags < 4 && start < stream.End(); ++tags) {
    const std::int64_t extent = Id3v2Extent(window.At(start, 10));
    if (extent == 0) {
      break;
    }
    start += extent;
  }
  TMpegFrameHeader first;
  const std::int64_t firstFrame = stream.FindFrame(start, start + kJunkBound, first);
  if (firstFrame < 0) {
    return audio;
  }
  audio.found = true;
  audio.firstFrame = firstFrame;
  audio.version = first.version;
  audio.layer = first.layer;
  audio.sampleRate = first.sampleRate;
  audio.channels = first.channels;
  audio.bitrate = first.bitrate;

  const std::int64_t audioBytes = stream.End() - firstFrame;
  const TFrameCountHeader counted =
      ReadFrameCountHeader(window.At(firstFrame, static_cast<std::size_t>(first.frameLength)), first);
  // A header whose byte count the file does not hold (a cut file) gives way to counting.
  const bool whole =
      counted.bytes == 0 || audioBytes + first.frameLength >= static_cast<std::int64_t>(counted.bytes);
  if (counted.frames > 0 && whole) {
    audio.source = counted.source;
    audio.frames = counted.frames;
    audio.duration = static_cast<double>(counted.frames) * first.samplesPerFrame / first.sampleRate;
    audio.vbr = !counted.constantRate;
    if (audio.vbr) {
      audio.bitrate =
          Kilobits(static_cast<double>(counted.bytes > 0 ? counted.bytes : audioBytes), audio.duration);
    }
    return audio;
  }

  // No count to trust: the first audio frames tell whether the rate is constant.
  const std::int64_t audioStart = firstFrame + (counted.present ? first.frameLength : 0);
  TMpegFrameHeader lead = first;
  if (counted.present && (!stream.HeaderAt(audioStart, lead) || !SameStream(first, lead))) {
    audio.source = TDurationSource::FrameWalk;  // a header frame and no audio after it
    audio.duration = 0;
    return audio;
  }
  TMpegFrameHeader probe;
  std::int64_t at = audioStart;
  bool varies = false;
  for (int i = 0; i < kRateProbeFrames && !varies && stream.HeaderAt(at, probe) && SameStream(lead, probe);
       ++i) {
    varies = probe.bitrate != lead.bitrate;
    at += probe.frameLength;
  }
  if (varies || !whole) {
    WalkFrames(stream, window, audioStart, lead, audio);
    return audio;
  }
  const auto bytes = static_cast<double>(stream.End() - audioStart);
  audio.source = TDurationSource::ConstantRate;
  audio.bitrate = lead.bitrate;
  audio.duration = bytes * 8.0 / (lead.bitrate * 1000.0);
  audio.frames = std::llround(audio.duration * lead.sampleRate / lead.samplesPerFrame);
  return audio;
}

TMpegAudio ParseMpegAudio(std::string_view fileBytes) {
  const TMpegReadAt readAt = [fileBytes](std::int64_t offset, char* into, std::size_t length,
                                         std::size_t& got) {
    got = 0;
    if (offset >= 0 && static_cast<std::size_t>(offset) < fileBytes.size()) {
      got = std::min(length, fileBytes.size() - static_cast<std::size_t>(offset));
      std::memcpy(into, fileBytes.data() + offset, got);
    }
    return true;
  };
  return ReadMpegAudio(static_cast<std::int64_t>(fileBytes.size()), readAt, fileBytes);
}
