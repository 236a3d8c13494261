// SPDX-License-Identifier: GPL-3.0-or-later
#include "id3/TagImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "id3/FrameWalk.h"

namespace {

// The image: "QI1", the length of the bytes it stands for, their checksum, then pieces until
// the end: kLiteral LENGTH BYTES, kZeros LENGTH, kNamed LENGTH CHECKSUM ANCHOR-LENGTH ANCHOR.
// Lengths are unsigned LEB128; checksums 8 bytes, little-endian. The checksum of the whole is
// that of its bytes with each named frame's content standing as its own checksum (8 bytes): a
// picture is checksummed once.
constexpr std::string_view kMagic = "QI1";
constexpr char kLiteral = 'L';
constexpr char kZeros = 'Z';
constexpr char kNamed = 'N';
constexpr std::size_t kAnchor = 32;
// Zeros this long or longer are told by their count.
constexpr std::size_t kZeroRun = 16;

// Four lanes of 8-byte words, each as FNV-1a 64 with the product folded by its high half, so that
// the lanes' multiplications overlap (a picture is checksummed at memory speed); then the lanes
// and the last 0-31 bytes one by one.
std::uint64_t Word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  return word;
}

std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x100000001b3ULL;
  return hash ^ (hash >> 32);
}

// Four lanes of 8-byte words, each as FNV-1a 64 with the product folded by its high half, so that
// their multiplications overlap (a picture is checksummed at memory speed); then the length, the
// lanes, and the last 0-31 bytes one by one. Fed piece by piece, it gives what it gives for the
// pieces' bytes as one (a tag's image is checksummed as it is written, never copied whole).
class TChecksum {
 public:
  void Add(std::string_view bytes) {
    m_length += bytes.size();
    if (m_held != 0) {
      const std::size_t take = std::min(bytes.size(), sizeof m_block - m_held);
      std::memcpy(m_block + m_held, bytes.data(), take);
      m_held += take;
      bytes.remove_prefix(take);
      if (m_held < sizeof m_block) {
        return;
      }
      Lanes(m_block);
      m_held = 0;
    }
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    for (; end - at >= 32; at += 32) {
      Lanes(at);
    }
    m_held = static_cast<std::size_t>(end - at);
    std::memcpy(m_block, at, m_held);
  }

  std::uint64_t Value() const {
    std::uint64_t hash = Mix(Mix(Mix(Mix(m_length, m_a), m_b), m_c), m_d);
    for (std::size_t i = 0; i < m_held; ++i) {
      hash = (hash ^ static_cast<unsigned char>(m_block[i])) * 0x100000001b3ULL;
    }
    return hash;
  }

 private:
  void Lanes(const char* at) {
    m_a = Mix(m_a, Word(at));
    m_b = Mix(m_b, Word(at + 8));
    m_c = Mix(m_c, Word(at + 16));
    m_d = Mix(m_d, Word(at + 24));
  }

  std::uint64_t m_a = 0xcbf29ce484222325ULL;
  std::uint64_t m_b = 0x84222325cbf29ce4ULL;
  std::uint64_t m_c = 0x9ce484222325cbf2ULL;
  std::uint64_t m_d = 0x2325cbf29ce48422ULL;
  std::uint64_t m_length = 0;
  char m_block[32] = {};
  std::size_t m_held = 0;  // bytes in m_block, fewer than 32
};

std::uint64_t Checksum(std::string_view bytes) {
  TChecksum sum;
  sum.Add(bytes);
  return sum.Value();
}

void PutNumber(std::string& out, std::uint64_t value) {
  do {
    const auto low = static_cast<unsigned char>(value & 0x7f);
    value >>= 7;
    out.push_back(static_cast<char>(value != 0 ? (low | 0x80) : low));
  } while (value != 0);
}

bool TakeNumber(std::string_view& in, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (in.empty()) {
      return false;
    }
    const auto byte = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      return true;
    }
  }
  return false;
}

void PutChecksum(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
}

bool TakeChecksum(std::string_view& in, std::uint64_t& value) {
  if (in.size() < 8) {
    return false;
  }
  value = 0;
  for (int i = 0; i < 8; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[static_cast<std::size_t>(i)]))
             << (8 * i);
  }
  in.remove_prefix(8);
  return true;
}

class TImageWriter {
 public:
  explicit TImageWriter(std::string& out, TChecksum& digest) : m_out(out), m_digest(digest) {}
  ~TImageWriter() { FlushLiteral(); }
  TImageWriter(const TImageWriter&) = delete;
  TImageWriter& operator=(const TImageWriter&) = delete;

  // Bytes held as they are, runs of zeros by their count.
  void Bytes(std::string_view bytes) {
    m_digest.Add(bytes);
    std::size_t i = 0;
    while (i < bytes.size()) {
      const void* zero = std::memchr(bytes.data() + i, '\0', bytes.size() - i);
      const std::size_t next = zero != nullptr
                                   ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data())
                                   : bytes.size();
      if (next > i) {
        m_literal.append(bytes.substr(i, next - i));
        i = next;
        continue;
      }
      std::size_t zeros = 0;
      while (i + zeros < bytes.size() && bytes[i + zeros] == '\0') {
        ++zeros;
      }
      if (zeros >= kZeroRun) {
        FlushLiteral();
        m_out.push_back(kZeros);
        PutNumber(m_out, zeros);
      } else {
        m_literal.append(bytes.substr(i, zeros));
      }
      i += zeros;
    }
  }

  void Named(std::string_view content) {
    FlushLiteral();
    m_out.push_back(kNamed);
    PutNumber(m_out, content.size());
    const std::uint64_t sum = Checksum(content);
    PutChecksum(m_out, sum);
    std::string sumBytes;
    PutChecksum(sumBytes, sum);
    m_digest.Add(sumBytes);
    const std::string_view anchor = content.substr(0, kAnchor);
    PutNumber(m_out, anchor.size());
    m_out.append(anchor);
  }

 private:
  void FlushLiteral() {
    if (m_literal.empty()) {
      return;
    }
    m_out.push_back(kLiteral);
    PutNumber(m_out, m_literal.size());
    m_out.append(m_literal);
    m_literal.clear();
  }

  std::string& m_out;
  TChecksum& m_digest;
  std::string m_literal;
};

// Calls `visit(id, header, content)` for each whole frame of a tag's bytes, as KeepTagImage walks
// them.
template <class TVisit>
void WalkFrames(std::string_view region, TVisit visit) {
  int version = 0;
  std::size_t at = FramesStart(region, version);
  const std::size_t header = version == 2 ? 6 : 10;
  while (at != 0 && at + header <= region.size() && region[at] != '\0') {
    const std::string_view id = region.substr(at, version == 2 ? 3 : 4);
    const std::string_view sizeBytes = region.substr(at + (version == 2 ? 3 : 4), version == 2 ? 3 : 4);
    const std::size_t size = version == 4 ? Syncsafe(sizeBytes) : BigEndian(sizeBytes);
    if (size > region.size() - at - header) {
      break;
    }
    visit(id, region.substr(at, header), region.substr(at + header, size));
    at += header + size;
  }
}

// The image of `region`, with the frames `named(id, content)` tells named rather than held.
std::string KeepImage(std::string_view region,
                      const std::function<bool(std::string_view id, std::string_view content)>& named) {
  std::string image(kMagic);
  PutNumber(image, region.size());
  const std::size_t checksumAt = image.size();
  PutChecksum(image, 0);  // set below
  TChecksum digest;
  {
    TImageWriter writer(image, digest);
    int version = 0;
    std::size_t at = FramesStart(region, version);
    writer.Bytes(region.substr(0, at));
    const std::size_t header = version == 2 ? 6 : 10;
    while (at != 0 && at + header <= region.size() && region[at] != '\0') {
      const std::string_view id = region.substr(at, version == 2 ? 3 : 4);
      const std::string_view sizeBytes = region.substr(at + (version == 2 ? 3 : 4), version == 2 ? 3 : 4);
      const std::size_t size = version == 4 ? Syncsafe(sizeBytes) : BigEndian(sizeBytes);
      if (size > region.size() - at - header) {
        break;  // the rest is held as it is
      }
      const std::string_view content = region.substr(at + header, size);
      writer.Bytes(region.substr(at, header));
      if (size >= kNamedFrameFrom && named(id, content)) {
        writer.Named(content);
      } else {
        writer.Bytes(content);
      }
      at += header + size;
    }
    writer.Bytes(region.substr(at));
  }
  std::string checksum;
  PutChecksum(checksum, digest.Value());
  image.replace(checksumAt, checksum.size(), checksum);
  return image;
}

}  // namespace

std::string KeepTagImage(std::string_view region, const std::function<bool(std::string_view id)>& replaced) {
  return KeepImage(region, [&replaced](std::string_view id, std::string_view) { return !replaced(id); });
}

std::string KeepTagImageAgainst(std::string_view region, std::string_view next) {
  // The large contents of `next`, by their length and checksum.
  std::vector<std::pair<std::size_t, std::uint64_t>> stays;
  WalkFrames(next, [&stays](std::string_view, std::string_view, std::string_view content) {
    if (content.size() >= kNamedFrameFrom) {
      stays.emplace_back(content.size(), Checksum(content));
    }
  });
  std::sort(stays.begin(), stays.end());
  return KeepImage(region, [&stays](std::string_view, std::string_view content) {
    return std::binary_search(stays.begin(), stays.end(), std::make_pair(content.size(), Checksum(content)));
  });
}

std::int64_t TagImageLength(std::string_view image) {
  std::uint64_t length = 0;
  if (image.substr(0, kMagic.size()) != kMagic) {
    return -1;
  }
  image.remove_prefix(kMagic.size());
  if (!TakeNumber(image, length) || length > static_cast<std::uint64_t>(INT64_MAX)) {
    return -1;
  }
  return static_cast<std::int64_t>(length);
}

namespace {

// The bytes of `image`, with the frames it names found in `now`; with `gaps`, a named frame is
// not looked for and stands as zeros of its length.
bool Unfold(std::string_view image, std::string_view now, std::string& region, bool gaps) {
  region.clear();
  const std::int64_t length = TagImageLength(image);
  if (length < 0) {
    return false;
  }
  image.remove_prefix(kMagic.size());
  std::uint64_t skip = 0;
  std::uint64_t checksum = 0;
  if (!TakeNumber(image, skip) || !TakeChecksum(image, checksum)) {
    return false;
  }
  std::string digest;          // the region's bytes, named frames as their checksums
  std::size_t searchFrom = 0;  // named frames come in their order: look on from the last one
  while (!image.empty()) {
    const char kind = image.front();
    image.remove_prefix(1);
    std::uint64_t count = 0;
    if (!TakeNumber(image, count) || count > static_cast<std::uint64_t>(length) - region.size()) {
      return false;
    }
    const auto n = static_cast<std::size_t>(count);
    if (kind == kLiteral) {
      if (image.size() < n) {
        return false;
      }
      region.append(image.substr(0, n));
      digest.append(image.substr(0, n));
      image.remove_prefix(n);
    } else if (kind == kZeros) {
      region.append(n, '\0');
      digest.append(n, '\0');
    } else if (kind == kNamed) {
      std::uint64_t sum = 0;
      std::uint64_t anchorLength = 0;
      if (!TakeChecksum(image, sum) || !TakeNumber(image, anchorLength) || anchorLength > image.size() ||
          anchorLength > n || anchorLength == 0) {
        return false;
      }
      const std::string_view anchor = image.substr(0, static_cast<std::size_t>(anchorLength));
      image.remove_prefix(anchor.size());
      PutChecksum(digest, sum);
      if (gaps) {
        region.append(n, '\0');
        continue;
      }
      bool found = false;
      for (int pass = 0; pass < 2 && !found; ++pass) {
        std::size_t at = pass == 0 ? searchFrom : 0;
        while ((at = now.find(anchor, at)) != std::string_view::npos) {
          if (now.size() - at >= n && Checksum(now.substr(at, n)) == sum) {
            region.append(now.substr(at, n));
            searchFrom = at + n;
            found = true;
            break;
          }
          ++at;
        }
      }
      if (!found) {
        return false;
      }
    } else {
      return false;
    }
  }
  return region.size() == static_cast<std::size_t>(length) && (gaps || Checksum(digest) == checksum);
}

}  // namespace

bool PutBackTagImage(std::string_view image, std::string_view now, std::string& region) {
  return Unfold(image, now, region, false);
}

bool TagImageOutline(std::string_view image, std::string& region) { return Unfold(image, {}, region, true); }

std::uint64_t TagBytesChecksum(std::string_view bytes) { return Checksum(bytes); }
