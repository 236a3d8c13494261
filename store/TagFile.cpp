// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/TagFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

#include "id3/FrameEdit.h"
#include "store/FileAccess.h"
#include "store/InPlaceWrite.h"

std::string TV1Change::Block(std::string_view old) const {
  return tag != nullptr ? tag->Render() : edit != nullptr ? edit->Apply(old) : std::string();
}

namespace {

constexpr std::size_t kV1Block = 128;
constexpr auto kV1Length = static_cast<std::int64_t>(kV1Block);
// The first read of a file's start: a rebuilt tag (4096 bytes) and the 510 bytes its reading may
// look at past its end (TID3v2::BytesToRead). A larger tag is gathered from further reads.
constexpr std::size_t kHeadRead = 4096 + 512;
// mostrar-tag's first read: a usual tag and the first audio frame after it, with its Xing header.
constexpr std::size_t kDetailsHeadRead = 8192;
constexpr std::int64_t kRebuiltTagSize = 4096;
constexpr std::int64_t kLargestTag = 10 + 0x0FFFFFFF;  // what a syncsafe size can declare
constexpr std::int64_t kMinPadding = 1024;
// An in-place write that would move more bytes of kept frames than this is rebuilt instead.
constexpr std::size_t kLargestRecordedMove = std::size_t{1} << 20;

// A rebuilt tag: 4096 bytes when the frames fit, else room for them and at least 1 KiB of padding,
// in whole 4096-byte blocks, so that the next change is written in place.
std::int64_t RebuiltTagSize(std::int64_t needed) {
  if (needed <= kRebuiltTagSize) {
    return kRebuiltTagSize;
  }
  const std::int64_t padded =
      (needed + kMinPadding + kRebuiltTagSize - 1) / kRebuiltTagSize * kRebuiltTagSize;
  return std::max(needed, std::min(padded, kLargestTag));
}

bool IsV1Block(std::string_view block) { return block.size() == kV1Block && block.substr(0, 3) == "TAG"; }

TTagResult Found(bool present) { return {present ? TTagStatus::Ok : TTagStatus::NoTag, 0}; }

TTagResult Failure(TTagStatus status) { return TagFailure(status, errno); }

// A file that did not open: every tag asked for gives the reason.
TTagResults Unopened(const TTagResult& why, bool v1, bool v2) {
  TTagResults results;
  if (v1) {
    results.v1 = why;
  }
  if (v2) {
    results.v2 = why;
  }
  return results;
}

// `head` holds the file's first bytes (`asked` were asked for); a larger tag is gathered into
// `longer`, its pictures and other large frames left unread.
TTagResult LoadV2(const TFd& fd, std::int64_t fileLength, std::string_view& head, std::size_t asked,
                  std::string& longer, TID3v2& tag) {
  const auto wanted = static_cast<std::size_t>(TID3v2::BytesToRead(head, fileLength));
  if (wanted > head.size() && head.size() == asked) {
    const auto readAt = [&fd](std::int64_t offset, char* into, std::size_t length) {
      std::size_t got = 0;
      return ReadAt(fd, offset, into, length, got);
    };
    if (!TID3v2::GatherTag(head, fileLength, readAt, longer)) {
      return Failure(TTagStatus::ReadFailed);
    }
    head = longer;
  }
  if (!tag.Parse(head.substr(0, wanted), fileLength)) {
    return TagFailure(TTagStatus::TooShort);
  }
  return Found(tag.Present());
}

// The last 128 bytes come from `head` (the file's first bytes as read) when it holds the whole
// file, else from `tail` (its last bytes) when it holds them.
TTagResult LoadV1(const TFd& fd, std::int64_t fileLength, std::string_view head, TID3v1& tag,
                  std::string_view tail = {}) {
  if (fileLength < kV1Length) {
    return TagFailure(TTagStatus::TooShort);
  }
  const std::int64_t offset = fileLength - kV1Length;
  if (static_cast<std::int64_t>(head.size()) >= fileLength) {
    tag.Parse(head.substr(static_cast<std::size_t>(offset), kV1Block));
    return Found(tag.Present());
  }
  if (tail.size() >= kV1Block) {
    tag.Parse(tail.substr(tail.size() - kV1Block));
    return Found(tag.Present());
  }
  char block[kV1Block];
  std::size_t got = 0;
  if (!ReadAt(fd, offset, block, sizeof block, got)) {
    return Failure(TTagStatus::ReadFailed);
  }
  if (!tag.Parse(std::string_view(block, got))) {
    return TagFailure(TTagStatus::ReadFailed);  // the file got shorter meanwhile
  }
  return Found(tag.Present());
}

// One file open for both writes. The ID3v2 write goes first and reads the file as it was opened;
// a rebuild carries the new ID3v1 block, else the block is written in place after it.
// Each step starts with errno 0, so that a failure the system did not explain says 0.
class TTagFile {
 public:
  TTagFile(const std::string& fileName, bool listedRegular)
      : m_name(fileName), m_listedRegular(listedRegular) {}

  bool Open(TTagResult& why) {
    m_head.clear();
    m_headKnown = false;
    m_lastBlock.reset();
    m_oldYear.reset();
    m_fd = OpenRegularForUpdate(m_name, m_info, m_writable, &why, m_listedRegular);
    m_lengthAtOpen = m_info.st_size;
    m_change = TInPlaceChange();
    m_change.path = m_name;
    m_change.seen = m_info;
    m_change.lengthAfter = m_lengthAtOpen;
    return m_fd.Valid();
  }
  // Opens the file as Open does, for reading only (OpenRegularForCheck): for CheckStoreTags.
  bool OpenForCheck(TTagResult& why, int& writeError) {
    m_head.clear();
    m_headKnown = false;
    m_fd = OpenRegularForCheck(m_name, m_info, writeError, &why, m_listedRegular);
    m_lengthAtOpen = m_info.st_size;
    return m_fd.Valid();
  }
  // What StoreV2 would answer before its first change: ReadFailed, Damaged, or Ok.
  TTagResult CheckV2() {
    errno = 0;
    std::int64_t oldSize = 0;
    bool damaged = false;
    TTagDamage undecided = TTagDamage::None;
    if (!OldTagExtent(oldSize, damaged, undecided)) {
      return Failure(TTagStatus::ReadFailed);
    }
    if (undecided != TTagDamage::None) {
      return TagFailure(TTagStatus::Damaged, static_cast<int>(undecided));
    }
    return Found(true);
  }
  // The in-place writes StoreV1 and StoreV2 planned, with the file's descriptor: ApplyInPlace
  // makes them. Empty when a rebuild carries every change.
  TInPlaceChange TakeChange() {
    m_change.fd = std::move(m_fd);
    TInPlaceChange change = std::move(m_change);
    m_change = TInPlaceChange();
    return change;
  }
  bool HasChange() const { return !m_change.Empty(); }
  TTagResult StoreV1(const TV1Change& change);
  // With `pending`, a rebuild is left to FinishRewrites. With `v1`, a rebuild carries the ID3v1
  // block it makes (or cuts off) in its new content (`carriedV1` tells), so the original is never
  // changed before it is replaced whole; otherwise the caller writes the block in place.
  TTagResult StoreV2(const TV2Change& change, bool& wroteInPlace, TPendingRewrite* pending,
                     const TV1Change* v1 = nullptr, bool* carriedV1 = nullptr);
  bool Close() {
    errno = 0;
    return m_fd.Close();
  }
  dev_t Device() const { return m_info.st_dev; }
  ino_t Inode() const { return m_info.st_ino; }
  // The open file, for reading its state before the writes.
  const TFd& Fd() const { return m_fd; }
  const struct stat& Info() const { return m_info; }
  // What a reading of the file's state before the writes found: its last 128 bytes, the old
  // tag's year. The writes take them instead of reading and parsing them again.
  void KnowLastBlock(std::string_view block) { m_lastBlock.emplace(block); }
  void KnowOldYear(const std::string& year) { m_oldYear = year; }
  // Reads the file's first bytes (kHeadRead of them, fewer at its end) into the room `room` had,
  // for that reading and for the reading of the old tag that follows (ReadOldTag).
  bool ReadHead(std::string& room) {
    m_head.swap(room);
    m_headKnown = ReadAt(m_fd, 0, kHeadRead, m_head);
    return m_headKnown;
  }
  std::string_view Head() const { return m_head; }
  // The bytes StoreV2 would replace: the old tag up to its proven end (OldTagExtent); with
  // `kept`, the frames StoreV2 would keep of them, which then hold them (`kept->source`).
  TTagResult ReadOldTag(std::string& region, TKeptFrames* kept = nullptr);

 private:
  bool MakeFileWritable() {
    m_change.madeWritable = m_change.madeWritable || (m_info.st_mode & S_IWUSR) == 0;
    return MakeWritable(m_name, m_fd, m_info, m_writable);
  }
  bool WriteInPlace(const std::string& owned, const TKeptFrames& kept, std::string_view year);
  bool OldTagExtent(std::int64_t& tagEnd, bool& damaged, TTagDamage& undecided);
  // `length` bytes at `offset`, from the file's first bytes when they hold them.
  bool ReadKnown(std::int64_t offset, std::size_t length, std::string& out);

  const std::string& m_name;
  bool m_listedRegular = false;
  // The file's first bytes, read once before any write: the old tag's header, footer and,
  // usually, the whole tag.
  std::string m_head;
  std::optional<std::string> m_lastBlock;  // the file's last 128 bytes as opened, when read
  std::optional<std::string> m_oldYear;    // the old tag's year as read from the same frames
  bool m_headKnown = false;                // `m_head` holds the first bytes already (ReadHead)
  std::int64_t m_lengthAtOpen = 0;         // the extents of both tags are those of the file as it was
  TFd m_fd;
  struct stat m_info {};
  bool m_writable = false;
  TInPlaceChange m_change;  // the in-place writes planned, made by ApplyInPlace
};

TTagResult TTagFile::StoreV1(const TV1Change& change) {
  errno = 0;
  const std::int64_t length = m_info.st_size;
  if (length < kV1Length) {
    return TagFailure(TTagStatus::TooShort);
  }
  char oldBlock[kV1Block];
  std::size_t got = 0;
  if (m_lastBlock && length == m_lengthAtOpen) {
    got = m_lastBlock->copy(oldBlock, sizeof oldBlock);
  } else if (!ReadAt(m_fd, length - kV1Length, oldBlock, sizeof oldBlock, got)) {
    return Failure(TTagStatus::ReadFailed);
  }
  if (got != kV1Block) {
    return TagFailure(TTagStatus::ReadFailed);  // the file got shorter meanwhile
  }
  const std::string_view old(oldBlock, got);
  if (change.remove && !IsV1Block(old)) {
    return Found(false);
  }
  if (!MakeFileWritable()) {
    return Failure(TTagStatus::WriteFailed);
  }
  // Where the ID3v2 write shifts the file's start, the block's place moves with it.
  const std::int64_t end = length + m_change.shift;
  if (change.remove) {
    // Cut off: a range that holds the block before and nothing after, so that a write taken back
    // puts the block back.
    m_change.ranges.push_back({end - kV1Length, std::string(old), std::string()});
    m_change.lengthAfter = end - kV1Length;
    return Found(true);
  }
  const std::string block = change.Block(old);
  if (IsV1Block(old)) {
    // The old block is overwritten in place: the file is never without a tag.
    m_change.Write(end - kV1Length, old, block);
  } else {
    m_change.Write(end, {}, block);
    m_change.lengthAfter = end + kV1Length;
  }
  return Found(true);
}

// Writes the new tag over the old one: only the bytes that change (a picture that stays where
// it stood is not written again), then zeros up to the old tag's end where it had other bytes.
bool TTagFile::WriteInPlace(const std::string& owned, const TKeptFrames& kept, std::string_view year) {
  const std::string_view old = kept.source;
  // The bytes the kept frames would have to move first: a change whose record would hold a large
  // picture twice is rebuilt instead, which needs no record.
  std::size_t moved = 0;
  std::size_t end = 0;
  WriteKeptFrames(kept, year, owned.size(), end, [&moved, old](std::size_t offset, std::string_view bytes) {
    moved += offset < old.size() && old.substr(offset, bytes.size()) == bytes ? 0 : bytes.size();
    return true;
  });
  if (moved > kLargestRecordedMove) {
    return false;
  }
  const auto write = [this, old](std::size_t offset, std::string_view bytes) {
    const std::string_view before =
        offset < old.size() ? old.substr(offset, bytes.size()) : std::string_view();
    m_change.Write(static_cast<std::int64_t>(offset), before, bytes);
    return true;
  };
  if (!write(0, owned) || !WriteKeptFrames(kept, year, owned.size(), end, write)) {
    return false;
  }
  const auto isZero = [](char c) { return c == '\0'; };
  if (end >= old.size()) {
    return true;
  }
  const std::string_view padding = old.substr(end);
  // Zeros all through, the usual case: every byte equals the one before it (a fast memcmp).
  if (padding.front() == '\0' && std::memcmp(padding.data(), padding.data() + 1, padding.size() - 1) == 0) {
    return true;
  }
  const auto first = std::find_if_not(padding.begin(), padding.end(), isZero);
  if (first == padding.end()) {
    return true;
  }
  const auto last = std::find_if_not(padding.rbegin(), padding.rend(), isZero).base();
  const auto from = static_cast<std::size_t>(first - padding.begin());
  const auto count = static_cast<std::size_t>(last - first);
  return write(end + from, std::string(count, '\0'));
}

bool TTagFile::ReadKnown(std::int64_t offset, std::size_t length, std::string& out) {
  if (offset >= 0 && static_cast<std::uint64_t>(offset) + length <= m_head.size()) {
    out.assign(m_head, static_cast<std::size_t>(offset), length);
    return true;
  }
  return ReadAt(m_fd, offset, length, out);
}

// Where the old ID3v2 tag ends (0: no tag), proven from its bytes (TID3v2::ProveTagEnd): a tag
// whose declared size cannot be believed, or covers more than its frames and zero padding, is
// damaged and ends where those end; what lies beyond is never taken for the tag. `m_head` is left
// holding at least the tag's bytes.
bool TTagFile::OldTagExtent(std::int64_t& tagEnd, bool& damaged, TTagDamage& undecided) {
  damaged = false;
  undecided = TTagDamage::None;
  tagEnd = 0;
  if (!m_headKnown && !ReadAt(m_fd, 0, kHeadRead, m_head)) {
    return false;
  }
  m_headKnown = false;
  if (m_head.size() < 10 || m_head.compare(0, 3, "ID3") != 0) {
    return true;
  }
  const std::string header = m_head.substr(0, 10);
  // The audio ends where an ID3v1 block begins, when the tag reaches that far.
  std::int64_t audioEnd = m_lengthAtOpen;
  const std::int64_t v1Start = m_lengthAtOpen - kV1Length;
  if (v1Start >= 0 && TID3v2::BytesToProve(header, m_lengthAtOpen) > v1Start) {
    std::string block;
    if (m_lastBlock && m_lastBlock->size() == kV1Block) {
      block = m_lastBlock->substr(0, 3);
    } else if (!ReadKnown(v1Start, 3, block)) {
      return false;
    }
    if (block == "TAG") {
      audioEnd = v1Start;
    }
  }
  const auto wanted = static_cast<std::size_t>(TID3v2::BytesToProve(header, audioEnd));
  if (wanted > m_head.size()) {
    // Read in place after the first bytes: a tag with a large picture is held once.
    const std::size_t have = m_head.size();
    m_head.resize(wanted);
    std::size_t got = 0;
    if (!ReadAt(m_fd, static_cast<std::int64_t>(have), m_head.data() + have, wanted - have, got)) {
      return false;
    }
    m_head.resize(have + got);
  }
  const TTagEnd proven = TID3v2::ProveTagEnd(m_head, audioEnd);
  undecided = proven.undecided;
  tagEnd = proven.end;
  damaged = !proven.sound;
  return true;
}

TTagResult TTagFile::ReadOldTag(std::string& region, TKeptFrames* kept) {
  errno = 0;
  // The first bytes are read into the room `region` has, unless the reading of the state left them.
  region.clear();
  if (!m_headKnown) {
    m_head.swap(region);
  }
  std::int64_t tagEnd = 0;
  bool damaged = false;
  TTagDamage undecided = TTagDamage::None;
  if (!OldTagExtent(tagEnd, damaged, undecided)) {
    m_head = std::string();
    return Failure(TTagStatus::ReadFailed);
  }
  if (undecided != TTagDamage::None) {
    m_head = std::string();
    return TagFailure(TTagStatus::Damaged, static_cast<int>(undecided));
  }
  if (tagEnd > static_cast<std::int64_t>(m_head.size())) {
    m_head = std::string();
    return TagFailure(TTagStatus::ReadFailed);  // the file got shorter meanwhile
  }
  // The write reads its first bytes again: a file held open does not keep them (its memory).
  m_head.resize(static_cast<std::size_t>(tagEnd));
  region = std::move(m_head);
  m_head = std::string();
  if (kept != nullptr) {
    // As StoreV2 keeps them.
    const std::string* oldYear = damaged || !m_oldYear ? nullptr : &*m_oldYear;
    *kept = KeepFrames(std::move(region), damaged ? std::numeric_limits<std::int64_t>::max() : m_lengthAtOpen,
                       oldYear);
    region.clear();
  }
  return Found(tagEnd > 0);
}

TTagResult TTagFile::StoreV2(const TV2Change& change, bool& wroteInPlace, TPendingRewrite* pending,
                             const TV1Change* v1, bool* carriedV1) {
  errno = 0;
  wroteInPlace = false;
  if (carriedV1 != nullptr) {
    *carriedV1 = false;
  }
  std::int64_t oldSize = 0;
  bool damaged = false;
  TTagDamage undecided = TTagDamage::None;
  if (!OldTagExtent(oldSize, damaged, undecided)) {
    return Failure(TTagStatus::ReadFailed);
  }
  if (undecided != TTagDamage::None) {
    return TagFailure(TTagStatus::Damaged, static_cast<int>(undecided));
  }
  if (change.remove && oldSize == 0) {
    return Found(false);
  }
  // The old tag's frames the fields do not own are kept: the whole tag is read for them. Of a
  // damaged tag, the frames before the damage. An edit keeps every frame it does not name.
  TKeptFrames kept;
  if (change.edit != nullptr && oldSize == 0) {
    TFrameEditResult edited = EditTag(std::string(), *change.edit);
    if (!edited.changed) {
      return Found(true);  // nothing to write
    }
    kept = std::move(edited.frames);
  } else if (oldSize > 0 && !change.remove) {
    std::string old;
    if (oldSize <= static_cast<std::int64_t>(m_head.size())) {
      m_head.resize(static_cast<std::size_t>(oldSize));
      old = std::move(m_head);
    } else if (!ReadAt(m_fd, 0, static_cast<std::size_t>(oldSize), old)) {
      return Failure(TTagStatus::ReadFailed);
    }
    if (static_cast<std::int64_t>(old.size()) != oldSize) {
      return TagFailure(TTagStatus::ReadFailed);  // the file got shorter meanwhile
    }
    // The year the reading of the state found, when it read the tag's own frames alone; a damaged
    // tag is read differently here.
    const std::string* oldYear = damaged || !m_oldYear ? nullptr : &*m_oldYear;
    if (change.edit != nullptr) {
      TFrameEditResult edited = EditTag(std::move(old), *change.edit);
      if (!edited.changed) {
        return Found(true);  // every frame already says what the edit would write: the file stays
      }
      kept = std::move(edited.frames);
    } else {
      kept = KeepFrames(std::move(old), damaged ? std::numeric_limits<std::int64_t>::max() : m_lengthAtOpen,
                        oldYear);
    }
  }
  // The twelve fields' frames first; an edit's frames all stand among the kept ones, after the header.
  std::string owned = change.tag != nullptr ? change.tag->Render(0) : LayOutFrames(TKeptFrames());
  const std::string year = change.tag != nullptr ? change.tag->Year() : kept.oldYear;
  const auto needed =
      change.remove ? 0 : static_cast<std::int64_t>(owned.size() + KeptFramesSize(kept, year));
  if (needed > kLargestTag) {
    return TagFailure(TTagStatus::WriteFailed);
  }
  if (!damaged && !change.remove && needed <= oldSize) {
    // In place whenever the new tag fits in the old, whatever the old one's size.
    TID3v2::SetTagSize(owned, oldSize);
    if (!MakeFileWritable()) {
      return Failure(TTagStatus::WriteFailed);
    }
    if (WriteInPlace(owned, kept, year)) {
      wroteInPlace = true;
      return Found(true);
    }
    m_change.ranges.clear();  // the kept frames would move too far: rebuilt below
  }
  if (!MakeFileWritable()) {
    return Failure(TTagStatus::WriteFailed);
  }
  if (m_info.st_size < 10) {
    return TagFailure(TTagStatus::TooShort);
  }
  // Without a tag the audio comes first: the old tag's bytes are dropped, the rest copied.
  std::string prefix;
  if (change.tag != nullptr) {
    prefix = change.tag->Render(0, &kept);
  } else if (!change.remove) {
    prefix = LayOutFrames(kept);
  }
  // Where the file system inserts whole blocks at a file's start (or cuts them), the audio stays
  // where it is: the new tag fills the inserted blocks and the old tag's room (InPlaceWrite.h).
  const std::int64_t shiftBlock = m_info.st_size > oldSize ? ShiftBlock(m_fd, m_info, m_name) : 0;
  if (shiftBlock > 0 && change.remove && oldSize % shiftBlock == 0) {
    m_change.shift = -oldSize;
    m_change.lengthAfter = m_info.st_size - oldSize;
    wroteInPlace = true;
    return Found(true);
  }
  if (shiftBlock > 0 && !change.remove) {
    const std::int64_t grown = std::max<std::int64_t>(RebuiltTagSize(needed) - oldSize, 1);
    const std::int64_t shift = (grown + shiftBlock - 1) / shiftBlock * shiftBlock;
    std::string oldRegion;
    if (static_cast<std::int64_t>(kept.source.size()) == oldSize) {
      oldRegion = kept.source;
    } else if (!ReadAt(m_fd, 0, static_cast<std::size_t>(oldSize), oldRegion) ||
               static_cast<std::int64_t>(oldRegion.size()) != oldSize) {
      return Failure(TTagStatus::ReadFailed);
    }
    if (oldSize + static_cast<std::int64_t>(prefix.size()) <=
        static_cast<std::int64_t>(2 * kLargestRecordedMove)) {
      kept = TKeptFrames();
      TID3v2::PadTo(prefix, oldSize + shift);
      oldRegion.insert(0, static_cast<std::size_t>(shift), '\0');
      m_change.shift = shift;
      m_change.lengthAfter = m_info.st_size + shift;
      m_change.Write(0, oldRegion, prefix);
      wroteInPlace = true;
      return Found(true);
    }
  }
  kept = TKeptFrames();
  if (!change.remove) {
    TID3v2::PadTo(prefix, RebuiltTagSize(needed));
  }
  // The new ID3v1 block goes at the end of the new content, over the old block or after the
  // audio (a block cut off, nowhere); a file too short for it, or whose end cannot be read, gets
  // it the usual way.
  std::int64_t copyTo = -1;
  std::string suffix;
  bool carries = false;
  if (v1 != nullptr && m_info.st_size >= kV1Length) {
    char tail[kV1Block];
    std::size_t got = 0;
    if (ReadAt(m_fd, m_info.st_size - kV1Length, tail, sizeof tail, got) && got == kV1Block) {
      const std::string_view block(tail, got);
      const std::int64_t end = IsV1Block(block) ? m_info.st_size - kV1Length : m_info.st_size;
      if (end >= oldSize && (!v1->remove || IsV1Block(block))) {
        copyTo = end;
        suffix = v1->remove ? std::string() : v1->Block(block);
        carries = true;
      }
    }
    errno = 0;
  }
  const bool written = pending != nullptr
                           ? StartRewrite(m_name, m_fd, m_info, prefix, oldSize, *pending, copyTo, suffix)
                           : RewriteWholeFile(m_name, m_fd, m_info, prefix, oldSize, copyTo, suffix);
  if (!written) {
    return Failure(TTagStatus::WriteFailed);
  }
  if (carries) {
    if (pending != nullptr) {
      pending->carriesV1 = true;
    }
    if (carriedV1 != nullptr) {
      *carriedV1 = true;
    }
  }
  return Found(true);
}

// The tags a write reported written fail with `failure` (the v2 tag only when it was written
// through the same file, in place).
void FailWritten(TTagResults& results, const TTagResult& failure, bool v2ThroughFile) {
  if (results.v1.status == TTagStatus::Ok) {
    results.v1 = failure;
  }
  if (results.v2.status == TTagStatus::Ok && v2ThroughFile) {
    results.v2 = failure;
  }
}

// Plans v2, then v1 where the rebuild did not carry it (a rebuild left in `pending` when given),
// both in place or both in the rebuilt file: the two tags of a file stand or fall together, and a
// v2 write that fails leaves the v1 block as it was. The in-place writes are made at once as one
// change, or left in `inPlace` (with the file) when given; else the file is closed.
TTagResults Store(TTagFile& file, const TV1Change* v1, const TV2Change* v2, TPendingRewrite* pending,
                  std::optional<TInPlaceChange>* inPlace = nullptr) {
  TTagResults results;
  bool v2InPlace = false;
  bool carriedV1 = false;
  if (v2 != nullptr) {
    results.v2 = file.StoreV2(*v2, v2InPlace, pending, v1, &carriedV1);
  }
  if (v2 != nullptr && !results.v2.Succeeded()) {
    if (v1 != nullptr) {
      results.v1 = results.v2;
    }
  } else if (carriedV1) {
    results.v1 = Found(true);
  } else if (v1 != nullptr) {
    results.v1 = file.StoreV1(*v1);
  }
  if (v1 != nullptr && !results.v1.Succeeded() && results.v1.status != TTagStatus::TooShort && v2InPlace) {
    results.v2 = results.v1;  // the v2 write planned in place is not made without its v1 block
    return results;
  }
  if (file.HasChange()) {
    if (inPlace != nullptr) {
      inPlace->emplace(file.TakeChange());
      return results;
    }
    std::vector<TInPlaceChange> changes;
    changes.push_back(file.TakeChange());
    if (const int error = ApplyInPlace(changes).front(); error != 0) {
      FailWritten(results, TagFailure(TTagStatus::WriteFailed, error), v2InPlace);
    }
    return results;
  }
  // What was written through the file counts only when closing it went well.
  if (!file.Close()) {
    FailWritten(results, Failure(TTagStatus::WriteFailed), v2InPlace);
  }
  return results;
}

}  // namespace

// The name lives beside the file, which refers to it.
struct THeldTagFile::TState {
  TState(const std::string& fileName, bool listedRegular) : name(fileName), file(name, listedRegular) {}
  std::string name;
  TTagFile file;
};

TTagResults LoadTags(const std::string& fileName, TID3v1* v1, TID3v2* v2, bool listedRegular) {
  if (v1 != nullptr) {
    v1->Clear();
  }
  if (v2 != nullptr) {
    v2->Clear();
  }
  if (v1 == nullptr && v2 == nullptr) {
    return {};
  }
  struct stat info {};
  TTagResult why;
  const TFd fd = OpenRegular(fileName, O_RDONLY, info, &why, listedRegular);
  if (!fd.Valid()) {
    return Unopened(why, v1 != nullptr, v2 != nullptr);
  }
  TTagResults results;
  char headBuffer[kHeadRead];
  std::string_view head;
  std::string longer;
  if (v2 != nullptr) {
    std::size_t got = 0;
    if (ReadAt(fd, 0, headBuffer, sizeof headBuffer, got)) {
      head = std::string_view(headBuffer, got);
      std::string_view tagBytes = head;
      results.v2 = LoadV2(fd, info.st_size, tagBytes, sizeof headBuffer, longer, *v2);
    } else {
      results.v2 = Failure(TTagStatus::ReadFailed);
    }
  }
  if (v1 != nullptr) {
    // The file's own first bytes: a gathered tag holds zeros where it skipped a frame's data.
    results.v1 = LoadV1(fd, info.st_size, head, *v1);
  }
  return results;
}

TTagResults LoadTagDetails(const std::string& fileName, TID3v1& v1, TID3v2& v2, TKeptFrames& kept,
                           TMpegAudio& audio, TKeptFrames* frames) {
  v1.Clear();
  v2.Clear();
  kept = TKeptFrames();
  if (frames != nullptr) {
    *frames = TKeptFrames();
  }
  audio = TMpegAudio();
  struct stat info {};
  TTagResult why;
  const TFd fd = OpenRegular(fileName, O_RDONLY, info, &why);
  if (!fd.Valid()) {
    return Unopened(why, true, true);
  }
  const std::int64_t length = info.st_size;
  TTagResults results;
  char headBuffer[kDetailsHeadRead];
  std::size_t got = 0;
  if (!ReadAt(fd, 0, headBuffer, sizeof headBuffer, got)) {
    results.v2 = Failure(TTagStatus::ReadFailed);
    results.v1 = LoadV1(fd, length, {}, v1);
    return results;
  }
  const std::string_view head(headBuffer, got);
  std::string longer;
  std::string_view tagBytes = head;
  results.v2 = LoadV2(fd, length, tagBytes, sizeof headBuffer, longer, v2);
  // The last bytes: the ID3v1 block, and an APE tag's footer before it, for the audio's end.
  char tailBuffer[kMpegTailBytes];
  const auto tailLength = static_cast<std::size_t>(std::min<std::int64_t>(length, kMpegTailBytes));
  std::string_view tail;
  if (static_cast<std::int64_t>(head.size()) >= length) {
    tail = head.substr(head.size() - tailLength);
  } else if (ReadAt(fd, length - static_cast<std::int64_t>(tailLength), tailBuffer, tailLength, got) &&
             got == tailLength) {
    tail = std::string_view(tailBuffer, got);
  }
  results.v1 = LoadV1(fd, length, head, v1, tail);
  if (results.v2.Succeeded() && v2.Present() && head.size() >= 10) {
    // As LoadKeptFrames: the whole tag, its pictures too.
    const std::int64_t size = TID3v2::HeaderExtent(head.substr(0, 10), length);
    std::string tag;
    if (size > 0 && size <= static_cast<std::int64_t>(head.size())) {
      tag.assign(head.substr(0, static_cast<std::size_t>(size)));
    } else if (size > 0 && !ReadAt(fd, 0, static_cast<std::size_t>(size), tag)) {
      tag.clear();
    }
    if (!tag.empty()) {
      if (frames != nullptr) {
        *frames = TagFrames(tag, length, false);
      }
      kept = KeepFrames(std::move(tag), length);
    }
  }
  const TMpegReadAt readAt = [&fd](std::int64_t offset, char* into, std::size_t count, std::size_t& read) {
    return ReadAt(fd, offset, into, count, read);
  };
  audio = ReadMpegAudio(length, readAt, head, tail.size() == tailLength ? tail : std::string_view());
  return results;
}

TTagResults StoreTags(const std::string& fileName, const TID3v1* v1, const TID3v2* v2, bool listedRegular) {
  const TV1Change v1Change{v1};
  const TV2Change v2Change{v2};
  return StoreTagChanges(fileName, v1 != nullptr ? &v1Change : nullptr, v2 != nullptr ? &v2Change : nullptr,
                         listedRegular);
}

TTagResults StoreTagChanges(const std::string& fileName, const TV1Change* v1, const TV2Change* v2,
                            bool listedRegular) {
  if (v1 == nullptr && v2 == nullptr) {
    return {};
  }
  TTagFile file(fileName, listedRegular);
  TTagResult why;
  if (!file.Open(why)) {
    return Unopened(why, v1 != nullptr, v2 != nullptr);
  }
  return Store(file, v1, v2, nullptr);
}

TTagResults CheckStoreTags(const std::string& fileName, bool v1, bool v2, bool listedRegular) {
  if (!v1 && !v2) {
    return {};
  }
  TTagFile file(fileName, listedRegular);
  TTagResult why;
  int writeError = 0;
  if (!file.OpenForCheck(why, writeError)) {
    return Unopened(why, v1, v2);
  }
  // In the order of Store and its steps: a version 2 write that fails takes the version 1 write
  // with it; a file is made writable before a version 2 write finds it too short, and after a
  // version 1 write does.
  const std::int64_t length = file.Info().st_size;
  TTagResults results;
  if (v2) {
    results.v2 = file.CheckV2();
    if (results.v2.Succeeded() && writeError != 0) {
      results.v2 = TagFailure(TTagStatus::WriteFailed, writeError);
    } else if (results.v2.Succeeded() && length < 10) {
      results.v2 = TagFailure(TTagStatus::TooShort);
    }
  }
  if (v2 && !results.v2.Succeeded()) {
    if (v1) {
      results.v1 = results.v2;
    }
  } else if (v1) {
    results.v1 = length < kV1Length ? TagFailure(TTagStatus::TooShort)
                 : writeError != 0  ? TagFailure(TTagStatus::WriteFailed, writeError)
                                    : Found(true);
  }
  return results;
}

TTagResult LoadKeptFrames(const std::string& fileName, TKeptFrames& kept) {
  kept = TKeptFrames();
  struct stat info {};
  TTagResult why;
  const TFd fd = OpenRegular(fileName, O_RDONLY, info, &why);
  if (!fd.Valid()) {
    return why;
  }
  std::string header;
  if (!ReadAt(fd, 0, 10, header)) {
    return Failure(TTagStatus::ReadFailed);
  }
  if (header.size() < 10) {
    return TagFailure(TTagStatus::TooShort);
  }
  const std::int64_t size = TID3v2::HeaderExtent(header, info.st_size);
  if (size == 0) {
    return Found(false);
  }
  std::string tag;
  if (!ReadAt(fd, 0, static_cast<std::size_t>(size), tag)) {
    return Failure(TTagStatus::ReadFailed);
  }
  kept = KeepFrames(std::move(tag), info.st_size);
  return Found(true);
}

namespace {

// The file's ID3v1 block as StripV1Tag finds it in the file open as `fd`: Ok when it has one,
// NoTag when not, TooShort, ReadFailed.
TTagResult FindV1Block(const TFd& fd, const struct stat& info) {
  if (info.st_size < kV1Length) {
    return TagFailure(TTagStatus::TooShort);
  }
  std::string old;
  if (!ReadAt(fd, info.st_size - kV1Length, kV1Block, old)) {
    return Failure(TTagStatus::ReadFailed);
  }
  if (old.size() != kV1Block) {
    return TagFailure(TTagStatus::ReadFailed);  // the file got shorter meanwhile
  }
  return Found(IsV1Block(old));
}

}  // namespace

TTagResult StripV1Tag(const std::string& fileName) {
  struct stat info {};
  TTagResult why;
  bool writable = false;
  TFd fd = OpenRegularForUpdate(fileName, info, writable, &why);
  if (!fd.Valid()) {
    return why;
  }
  const TTagResult found = FindV1Block(fd, info);
  if (found.status != TTagStatus::Ok) {
    return found;
  }
  errno = 0;
  const off_t length = info.st_size - kV1Length;
  if (!MakeWritable(fileName, fd, info, writable) || ftruncate(fd.Get(), length) != 0 || !fd.Close()) {
    return Failure(TTagStatus::WriteFailed);
  }
  return Found(true);
}

TTagResult CheckStripV1Tag(const std::string& fileName) {
  struct stat info {};
  TTagResult why;
  int writeError = 0;
  const TFd fd = OpenRegularForCheck(fileName, info, writeError, &why);
  if (!fd.Valid()) {
    return why;
  }
  const TTagResult found = FindV1Block(fd, info);
  if (found.status != TTagStatus::Ok || writeError == 0) {
    return found;
  }
  return TagFailure(TTagStatus::WriteFailed, writeError);
}

TTagStoreBatch::~TTagStoreBatch() { FinishWaiting(); }

namespace {

bool DiskFull(const TTagResults& results) {
  const auto full = [](const TTagResult& r) {
    return r.status == TTagStatus::WriteFailed && (r.error == ENOSPC || r.error == EDQUOT);
  };
  return full(results.v1) || full(results.v2);
}

// A quarter of the files this process may open, so that the waiting files leave room for others.
// Asked by each batch once: the limit may be raised after the first batch.
std::size_t OpenFileBound() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return TTagStoreBatch::Capacity;
  }
  return std::max<std::size_t>(8, static_cast<std::size_t>(limit.rlim_cur / 4));
}

}  // namespace

TTagStoreBatch::TTagStoreBatch() : m_fileBound(std::min(Capacity, OpenFileBound())) {}

bool TTagStoreBatch::Full() const {
  return m_waiting.size() + m_inPlace.size() >= m_fileBound || m_waitingBytes >= MaxPendingBytes;
}

void TTagStoreBatch::Add(const std::string& fileName, const TID3v1* v1, const TID3v2* v2,
                         bool listedRegular) {
  const TV1Change v1Change{v1};
  const TV2Change v2Change{v2};
  AddFile(fileName, listedRegular, nullptr, v1 != nullptr ? &v1Change : nullptr,
          v2 != nullptr ? &v2Change : nullptr);
}

void TTagStoreBatch::Add(THeldTagFile&& file, const TID3v1* v1, const TID3v2* v2) {
  const TV1Change v1Change{v1};
  const TV2Change v2Change{v2};
  Add(std::move(file), v1 != nullptr ? &v1Change : nullptr, v2 != nullptr ? &v2Change : nullptr);
}

void TTagStoreBatch::Add(const std::string& fileName, const TV1Change* v1, const TV2Change* v2,
                         bool listedRegular) {
  AddFile(fileName, listedRegular, nullptr, v1, v2);
}

void TTagStoreBatch::Add(THeldTagFile&& file, const TV1Change* v1, const TV2Change* v2) {
  THeldTagFile held = std::move(file);
  AddFile(held.m_name, held.m_listedRegular, &held, v1, v2);
}

void TTagStoreBatch::AddFile(const std::string& fileName, bool listedRegular, THeldTagFile* held,
                             const TV1Change* v1, const TV2Change* v2) {
  m_results.emplace_back();
  if (v1 == nullptr && v2 == nullptr) {
    return;
  }
  const std::size_t index = m_results.size() - 1;
  const auto sameFile = [](const TTagFile& file, const TPendingRewrite& waiting) {
    return waiting.device == file.Device() && waiting.inode == file.Inode();
  };
  // A held file this batch has written before, under another name, is opened again by name.
  TTagFile* heldFile = held != nullptr && held->m_state != nullptr ? &held->m_state->file : nullptr;
  if (heldFile != nullptr && m_written.count({heldFile->Device(), heldFile->Inode()}) != 0) {
    heldFile->Close();
    heldFile = nullptr;
  }
  // A second try when the file did not fit beside the files that wait: they are renamed first,
  // which frees their originals.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<TTagFile> byName;
    TTagFile* file = heldFile;
    heldFile = nullptr;
    TTagResult why;
    if (file == nullptr) {
      file = &byName.emplace(fileName, listedRegular);
      if (!file->Open(why)) {
        m_results[index] = Unopened(why, v1 != nullptr, v2 != nullptr);
        return;
      }
    }
    const auto sameChanged = [&file](const TInPlaceChange& waiting) {
      return waiting.seen.st_dev == file->Device() && waiting.seen.st_ino == file->Inode();
    };
    if (std::any_of(m_waiting.begin(), m_waiting.end(),
                    [&](const TPendingRewrite& waiting) { return sameFile(*file, waiting); }) ||
        std::any_of(m_inPlace.begin(), m_inPlace.end(), sameChanged)) {
      // A file that waits is renamed first: this name may lead to it, and must see its new content.
      file->Close();
      FinishWaiting();
      if (!file->Open(why)) {
        m_results[index] = Unopened(why, v1 != nullptr, v2 != nullptr);
        return;
      }
    }
    m_written.emplace(file->Device(), file->Inode());
    TPendingRewrite pending;
    std::optional<TInPlaceChange> inPlace;
    m_results[index] = Store(*file, v1, v2, &pending, &inPlace);
    if (inPlace) {
      // What its record holds, in memory until the batch is written: a frame that moves (a
      // picture after a title that changed length) counts with its bytes.
      for (const TRangeWrite& range : inPlace->ranges) {
        m_waitingBytes += static_cast<std::int64_t>(512 + range.before.size() + range.after.size());
      }
      m_inPlaceIndex.push_back(index);
      m_inPlace.push_back(std::move(*inPlace));
    }
    if (pending.temp.Valid()) {
      ShareFolder(pending, m_waiting);
      m_waitingBytes += pending.bytes;
      m_waitingIndex.push_back(index);
      m_waiting.push_back(std::move(pending));
    }
    if (attempt == 0 && DiskFull(m_results[index]) && !m_waiting.empty()) {
      FinishWaiting();
      continue;
    }
    break;
  }
  if (Full()) {
    FinishWaiting();
  }
}

std::vector<TTagResults> TTagStoreBatch::Finish() {
  FinishWaiting();
  std::vector<TTagResults> results;
  results.swap(m_results);
  return results;
}

std::vector<TTagResults> TTagStoreBatch::TakeDone() {
  std::size_t done = m_waitingIndex.empty() ? m_results.size() : m_waitingIndex.front();
  if (!m_inPlaceIndex.empty()) {
    done = std::min(done, m_inPlaceIndex.front());
  }
  std::vector<TTagResults> results(
      std::make_move_iterator(m_results.begin()),
      std::make_move_iterator(m_results.begin() + static_cast<std::ptrdiff_t>(done)));
  m_results.erase(m_results.begin(), m_results.begin() + static_cast<std::ptrdiff_t>(done));
  for (std::size_t& index : m_waitingIndex) {
    index -= done;
  }
  for (std::size_t& index : m_inPlaceIndex) {
    index -= done;
  }
  return results;
}

void TTagStoreBatch::FinishWaiting() {
  if (!m_inPlace.empty()) {
    const std::vector<int> errors = ApplyInPlace(m_inPlace);
    for (std::size_t i = 0; i < errors.size(); ++i) {
      TTagResults& results = m_results[m_inPlaceIndex[i]];
      if (errors[i] == 0) {
        continue;
      }
      FailWritten(results, TagFailure(TTagStatus::WriteFailed, errors[i]), true);
    }
    m_inPlace.clear();
    m_inPlaceIndex.clear();
  }
  if (m_waiting.empty()) {
    m_waitingBytes = 0;
    return;
  }
  std::vector<bool> carriesV1(m_waiting.size());
  for (std::size_t i = 0; i < m_waiting.size(); ++i) {
    carriesV1[i] = m_waiting[i].carriesV1;
  }
  const std::vector<int> errors = FinishRewrites(m_waiting);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    TTagResults& results = m_results[m_waitingIndex[i]];
    if (errors[i] != 0 && results.v2.status == TTagStatus::Ok) {
      results.v2 = TagFailure(TTagStatus::WriteFailed, errors[i]);
      if (carriesV1[i] && results.v1.status == TTagStatus::Ok) {
        results.v1 = results.v2;
      }
    }
  }
  m_waiting.clear();
  m_waitingIndex.clear();
  m_waitingBytes = 0;
}

TTagResult ReadV1Block(const std::string& fileName, std::string& block) {
  block.clear();
  struct stat info {};
  TTagResult why;
  const TFd fd = OpenRegular(fileName, O_RDONLY, info, &why);
  if (!fd.Valid()) {
    return why;
  }
  if (info.st_size < kV1Length) {
    return Found(false);
  }
  std::string last;
  if (!ReadAt(fd, info.st_size - kV1Length, kV1Block, last)) {
    return Failure(TTagStatus::ReadFailed);
  }
  if (!IsV1Block(last)) {
    return Found(false);
  }
  block = std::move(last);
  return Found(true);
}

TTagResult PutV1Block(const std::string& fileName, std::string_view block) {
  if (!IsV1Block(block)) {
    return TagFailure(TTagStatus::WriteFailed, EINVAL);
  }
  struct stat info {};
  TTagResult why;
  bool writable = false;
  TFd fd = OpenRegularForUpdate(fileName, info, writable, &why);
  if (!fd.Valid()) {
    return why;
  }
  std::string last;
  if (info.st_size >= kV1Length && !ReadAt(fd, info.st_size - kV1Length, kV1Block, last)) {
    return Failure(TTagStatus::ReadFailed);
  }
  const std::int64_t at = IsV1Block(last) ? info.st_size - kV1Length : info.st_size;
  errno = 0;
  if (!MakeWritable(fileName, fd, info, writable) || !WriteAt(fd, at, block) || !fd.Close()) {
    return Failure(TTagStatus::WriteFailed);
  }
  return Found(true);
}

TTagResult RemoveV2Tag(const std::string& fileName) {
  const TV2Change remove{nullptr, nullptr, true};
  return StoreTagChanges(fileName, nullptr, &remove).v2;
}

namespace {

// LoadTagState of a file already open. With `file`, what was read of it (its last 128 bytes,
// and the old tag's year when its reading kept within the tag's own bytes: a frame that runs past
// the tag's end reads on from what follows, which a write does not) is left with the file, for
// its write not to read or parse it again. Its first bytes are read again by the write: kept for
// thousands of files held open, they would take megabytes, and their page faults cost more than
// the read. With `room` too, they are read into that room and left for the reading of the old tag
// that follows at once (ReadOldTag), which hands the room back.
TTagResults LoadStateOf(const TFd& fd, const struct stat& info, std::string* v1Block, TID3v2* v2,
                        TTagFile* file = nullptr, std::string* room = nullptr) {
  TTagResults results;
  char headBuffer[kHeadRead];
  std::size_t got = 0;
  std::string_view head;
  if (file != nullptr && room != nullptr) {
    if (!file->ReadHead(*room)) {
      return Unopened(Failure(TTagStatus::ReadFailed), v1Block != nullptr, v2 != nullptr);
    }
    head = file->Head();
    got = head.size();
  } else if (ReadAt(fd, 0, headBuffer, sizeof headBuffer, got)) {
    head = std::string_view(headBuffer, got);
  } else {
    return Unopened(Failure(TTagStatus::ReadFailed), v1Block != nullptr, v2 != nullptr);
  }
  if (v1Block != nullptr) {
    std::string last;
    if (info.st_size >= kV1Length && got == static_cast<std::size_t>(info.st_size)) {
      last.assign(head.substr(got - kV1Block));
    } else if (info.st_size >= kV1Length && !ReadAt(fd, info.st_size - kV1Length, kV1Block, last)) {
      results.v1 = Failure(TTagStatus::ReadFailed);
    }
    if (results.v1.status == TTagStatus::NotAsked) {
      if (file != nullptr && last.size() == kV1Block) {
        file->KnowLastBlock(last);
      }
      results.v1 = Found(IsV1Block(last));
      if (IsV1Block(last)) {
        *v1Block = std::move(last);
      }
    }
  }
  if (v2 != nullptr) {
    std::string longer;
    results.v2 = LoadV2(fd, info.st_size, head, kHeadRead, longer, *v2);
    if (file != nullptr && results.v2.Succeeded() && !v2->ReadPastTagEnd()) {
      file->KnowOldYear(v2->Year());
    }
  }
  return results;
}

}  // namespace

TTagResults LoadTagState(const std::string& fileName, std::string* v1Block, TID3v2* v2, bool listedRegular) {
  if (v1Block != nullptr) {
    v1Block->clear();
  }
  if (v2 != nullptr) {
    v2->Clear();
  }
  struct stat info {};
  TTagResult why;
  const TFd fd = OpenRegular(fileName, O_RDONLY, info, &why, listedRegular);
  if (!fd.Valid()) {
    return Unopened(why, v1Block != nullptr, v2 != nullptr);
  }
  return LoadStateOf(fd, info, v1Block, v2);
}

THeldTagFile::THeldTagFile() = default;
THeldTagFile::~THeldTagFile() = default;
THeldTagFile::THeldTagFile(THeldTagFile&& other) noexcept = default;
THeldTagFile& THeldTagFile::operator=(THeldTagFile&& other) noexcept = default;

TTagResults THeldTagFile::Open(const std::string& fileName, std::string* v1Block, TID3v2* v2,
                               bool listedRegular, std::string* room) {
  if (v1Block != nullptr) {
    v1Block->clear();
  }
  if (v2 != nullptr) {
    v2->Clear();
  }
  m_name = fileName;
  m_listedRegular = listedRegular;
  m_state.reset();
  auto state = std::make_unique<TState>(fileName, listedRegular);
  TTagResult why;
  // Opened as for the write: for reading and writing when the system allows it at once.
  if (!state->file.Open(why)) {
    return Unopened(why, v1Block != nullptr, v2 != nullptr);
  }
  const TTagResults results = LoadStateOf(state->file.Fd(), state->file.Info(), v1Block, v2, &state->file,
                                          v2 != nullptr ? room : nullptr);
  m_state = std::move(state);
  return results;
}

std::int64_t THeldTagFile::Length() const {
  return m_state == nullptr ? 0 : static_cast<std::int64_t>(m_state->file.Info().st_size);
}

TTagResult THeldTagFile::ReadOldTag(std::string& region) {
  region.clear();
  if (m_state == nullptr) {
    return TagFailure(TTagStatus::OpenFailed);
  }
  return m_state->file.ReadOldTag(region);
}

TTagResult THeldTagFile::ReadOldFrames(TKeptFrames& kept) {
  // The bytes are read into the room `kept` held.
  std::string region = std::move(kept.source);
  kept = TKeptFrames();
  if (m_state == nullptr) {
    return TagFailure(TTagStatus::OpenFailed);
  }
  return m_state->file.ReadOldTag(region, &kept);
}
