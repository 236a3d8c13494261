// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fingerprints already made, kept in one file of the user's cache folder
// ($XDG_CACHE_HOME/quarn-m3u/impressoes-de-som, else ~/.cache/quarn-m3u/...): each under the
// identity of the file it was made from (device, inode, size, modification time), so a file
// changed since is fingerprinted again. The file ends with a checksum of every byte before it: a
// damaged, cut or foreign file is never trusted, only rebuilt. It holds at most a bound of bytes,
// the fingerprints of the last run first.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "audio/Fingerprint.h"

// The most bytes the cache file holds.
inline constexpr std::int64_t kFingerprintCacheBytes = 256LL << 20;

struct TFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;

  static TFileIdentity Of(const struct stat& info);
  bool operator==(const TFileIdentity& other) const = default;
};

struct TFileIdentityHash {
  std::size_t operator()(const TFileIdentity& id) const;
};

// Where the cache is kept.
std::string FingerprintCacheFile();

class TFingerprintCache {
 public:
  explicit TFingerprintCache(std::string path = FingerprintCacheFile());

  // Reads the file: false when there is none, or it is damaged (`Damaged()`): the cache is empty then.
  bool Load();
  bool Damaged() const { return m_damaged; }
  // The fingerprint kept for that identity (marked as used by this run); null when none.
  const TFingerprint* Find(const TFileIdentity& id);
  void Put(const TFileIdentity& id, TFingerprint print);
  // Writes the file whole (a temporary file renamed over it): the fingerprints this run used or
  // made, then the others, up to `mostBytes`. False when it could not be written.
  bool Save(std::int64_t mostBytes = kFingerprintCacheBytes) const;
  std::size_t Size() const { return m_entries.size(); }

 private:
  struct TEntry {
    TFingerprint print;
    bool used = false;
  };
  std::string m_path;
  bool m_damaged = false;
  std::unordered_map<TFileIdentity, TEntry, TFileIdentityHash> m_entries;
};
