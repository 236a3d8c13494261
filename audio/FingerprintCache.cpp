// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/FingerprintCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fsys/Paths.h"

namespace {

// Load rejects any file whose first bytes differ from this header, so a change to the layout needs
// a new header.
constexpr std::string_view kMagic = "quarn-m3u impressoes 1\n";

// Save appends this 64-bit hash of every byte before it, and Load recomputes it over all but the
// last 8 bytes, so any flipped or cut byte fails the check.
std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  return hash;
}

// The bytes are written in the host's byte order and type sizes, and Take reads them back the same
// way.
template <typename T>
void Append(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Reads a T at `at` of `bytes`, moving on; false past the end.
template <typename T>
bool Take(std::string_view bytes, std::size_t& at, T& value) {
  // Callers only move `at` by amounts already checked, so `at` never passes the end and this
  // subtraction cannot wrap.
  if (bytes.size() - at < sizeof(T)) {
    return false;
  }
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  at += sizeof(T);
  return true;
}

// The buffer is sized from fstat, and the loop reads until it is full.
bool ReadWhole(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        // n == 0 is end of file before the size stat gave: the bytes read so far are kept and the
        // read succeeds. A negative n is an error.
        ok = n == 0 ? (bytes.resize(done), true) : false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  return ok;
}

// write may take fewer bytes than asked, so the loop drops what was written and goes on. An
// interrupted call is retried; any other error fails.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The layout is device, inode, size, seconds, nanoseconds, a 16-bit error length and its text,
// then a 32-bit value count and the values. Load reads the fields in this same order.
void AppendEntry(std::string& out, const TFileIdentity& id, const TFingerprint& print) {
  Append(out, id.device);
  Append(out, id.inode);
  Append(out, id.size);
  Append(out, id.modifiedSeconds);
  Append(out, id.modifiedNanoseconds);
  Append(out, static_cast<std::uint16_t>(print.error.size()));
  out += print.error;
  Append(out, static_cast<std::uint32_t>(print.values.size()));
  if (!print.values.empty()) {
    out.append(reinterpret_cast<const char*>(print.values.data()),
               print.values.size() * sizeof(std::uint32_t));
  }
}

}  // namespace

TFileIdentity TFileIdentity::Of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

// modifiedSeconds is not mixed in, but operator== still compares it. Two files that differ only
// there share a bucket and stay distinct entries.
std::size_t TFileIdentityHash::operator()(const TFileIdentity& id) const {
  std::uint64_t hash = id.inode * 0x9E3779B97F4A7C15ULL;
  hash ^= id.device + 0x632BE59BD9B4E019ULL + (hash << 6U) + (hash >> 2U);
  hash ^= static_cast<std::uint64_t>(id.size) + (hash << 6U) + (hash >> 2U);
  hash ^= static_cast<std::uint64_t>(id.modifiedNanoseconds) + (hash << 6U) + (hash >> 2U);
  return static_cast<std::size_t>(hash);
}

// XDG_CACHE_HOME counts only when it is an absolute path. Otherwise HOME/.cache is used, and /tmp
// when HOME is unset or empty.
std::string FingerprintCacheFile() {
  std::string folder;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    folder = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folder = std::string(home) + "/.cache";
  } else {
    folder = "/tmp";
  }
  return folder + "/quarn-m3u/impressoes-de-som";
}

TFingerprintCache::TFingerprintCache(std::string path) : m_path(std::move(path)) {}

// The cache is cleared first, so any failure leaves it empty. A missing file returns false without
// setting Damaged.
bool TFingerprintCache::Load() {
  m_entries.clear();
  m_damaged = false;
  std::string bytes;
  if (!ReadWhole(m_path, bytes)) {
    return false;
  }
  const auto damaged = [this] {
    m_entries.clear();
    m_damaged = true;
    return false;
  };
  // The 12 extra bytes are the 4-byte entry count plus the 8-byte checksum, the least any valid
  // file holds.
  if (bytes.size() < kMagic.size() + 12 || std::string_view(bytes).substr(0, kMagic.size()) != kMagic) {
    return damaged();
  }
  const std::string_view body = std::string_view(bytes).substr(0, bytes.size() - 8);
  std::uint64_t sum = 0;
  std::memcpy(&sum, bytes.data() + body.size(), 8);
  if (sum != Fnv1a(body)) {
    return damaged();
  }
  std::size_t at = kMagic.size();
  std::uint32_t count = 0;
  if (!Take(body, at, count)) {
    return damaged();
  }
  for (std::uint32_t n = 0; n < count; ++n) {
    TFileIdentity id;
    std::uint16_t errorSize = 0;
    std::uint32_t values = 0;
    if (!Take(body, at, id.device) || !Take(body, at, id.inode) || !Take(body, at, id.size) ||
        !Take(body, at, id.modifiedSeconds) || !Take(body, at, id.modifiedNanoseconds) ||
        !Take(body, at, errorSize) || body.size() - at < errorSize) {
      return damaged();
    }
    TEntry entry;
    entry.print.error.assign(body.substr(at, errorSize));
    at += errorSize;
    // Dividing the remaining bytes, instead of multiplying `values`, keeps a huge count from
    // overflowing the check.
    if (!Take(body, at, values) || (body.size() - at) / sizeof(std::uint32_t) < values) {
      return damaged();
    }
    entry.print.values.resize(values);
    if (values > 0) {
      std::memcpy(entry.print.values.data(), body.data() + at, values * sizeof(std::uint32_t));
    }
    at += values * sizeof(std::uint32_t);
    // A repeated identity keeps the later entry.
    m_entries[id] = std::move(entry);
  }
  // Bytes left over after `count` entries also mark the file as damaged.
  if (at != body.size()) {
    return damaged();
  }
  return true;
}

// Marking the entry as used makes Save write it in its first pass.
const TFingerprint* TFingerprintCache::Find(const TFileIdentity& id) {
  const auto found = m_entries.find(id);
  if (found == m_entries.end()) {
    return nullptr;
  }
  found->second.used = true;
  return &found->second.print;
}

void TFingerprintCache::Put(const TFileIdentity& id, TFingerprint print) {
  m_entries[id] = TEntry{std::move(print), true};
}

// The count is first written as zero and patched in once the entries are known. The first pass
// writes the used entries, the second the others. An entry that would push the file, plus its
// 8-byte checksum, past `mostBytes` is dropped and ends that pass. The second pass still starts
// afterwards.
bool TFingerprintCache::Save(std::int64_t mostBytes) const {
  std::string out(kMagic);
  Append(out, std::uint32_t{0});
  std::uint32_t count = 0;
  for (const bool used : {true, false}) {
    for (const auto& [id, entry] : m_entries) {
      if (entry.used != used) {
        continue;
      }
      const std::size_t before = out.size();
      AppendEntry(out, id, entry.print);
      if (static_cast<std::int64_t>(out.size()) + 8 > mostBytes) {
        out.resize(before);
        break;
      }
      ++count;
    }
  }
  std::memcpy(out.data() + kMagic.size(), &count, sizeof count);
  Append(out, Fnv1a(out));
  const std::size_t slash = m_path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    MakeFolders(m_path.substr(0, slash));
  }
  // The process id keeps two processes off one temporary file. Renaming over the old file swaps it
  // in one step, so a reader finds either the old file or the new one whole.
  const std::string temporary = m_path + ".novo-" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return false;
  }
  const bool written = WriteAll(fd, out);
  // On any failure the temporary file is removed and the old cache file is left as it was.
  if (close(fd) != 0 || !written || rename(temporary.c_str(), m_path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
