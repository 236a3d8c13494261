#include "id3/TagFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "id3/FileAccess.h"

namespace {

constexpr std::size_t kV1Block = 128;
constexpr auto kV1Length = static_cast<std::int64_t>(kV1Block);
// The first read of a file's start: a rebuilt tag (4096 bytes) and what its reading may take.
constexpr std::size_t kHeadRead = 8192;
constexpr std::int64_t kRebuiltTagSize = 4096;
constexpr std::int64_t kLargestTag = 10 + 0x0FFFFFFF;  // what a syncsafe size can declare

bool IsV1Block(std::string_view block) { return block.size() == kV1Block && block.substr(0, 3) == "TAG"; }

// `head` holds the file's first bytes; a larger tag is gathered into `longer`, its pictures and
// other large frames left unread.
bool LoadV2(const TFd& fd, std::int64_t fileLength, std::string_view& head, std::string& longer,
            TID3v2& tag) {
  const auto wanted = static_cast<std::size_t>(TID3v2::BytesToRead(head, fileLength));
  if (wanted > head.size() && head.size() == kHeadRead) {
    const auto readAt = [&fd](std::int64_t offset, char* into, std::size_t length) {
      std::size_t got = 0;
      return ReadAt(fd, offset, into, length, got);
    };
    if (!TID3v2::GatherTag(head, fileLength, readAt, longer)) {
      return false;
    }
    head = longer;
  }
  return tag.Parse(head.substr(0, wanted), fileLength);
}

// The last 128 bytes come from `head` when it holds the whole file.
bool LoadV1(const TFd& fd, std::int64_t fileLength, std::string_view head, TID3v1& tag) {
  if (fileLength < kV1Length) {
    return false;
  }
  const std::int64_t offset = fileLength - kV1Length;
  if (static_cast<std::int64_t>(head.size()) >= fileLength) {
    return tag.Parse(head.substr(static_cast<std::size_t>(offset), kV1Block));
  }
  char block[kV1Block];
  std::size_t got = 0;
  return ReadAt(fd, offset, block, sizeof block, got) && tag.Parse(std::string_view(block, got));
}

// One file open for both writes; v1 goes first, so the ID3v2 write sees the file as v1 left it.
class TTagFile {
 public:
  explicit TTagFile(const std::string& fileName) : m_name(fileName) {}

  bool Open() {
    m_fd = OpenRegularForUpdate(m_name, m_info, m_writable);
    return m_fd.Valid();
  }
  bool StoreV1(const TID3v1& tag);
  // With `pending`, a rebuild is left to FinishRewrite.
  bool StoreV2(const TID3v2& tag, bool& wroteInPlace, TPendingRewrite* pending);
  bool Close() { return m_fd.Close(); }
  dev_t Device() const { return m_info.st_dev; }
  ino_t Inode() const { return m_info.st_ino; }

 private:
  bool MakeFileWritable() { return MakeWritable(m_name, m_fd, m_info, m_writable); }

  const std::string& m_name;
  TFd m_fd;
  struct stat m_info {};
  bool m_writable = false;
};

bool TTagFile::StoreV1(const TID3v1& tag) {
  const std::int64_t length = m_info.st_size;
  std::string old;
  if (length < kV1Length || !ReadAt(m_fd, length - kV1Length, kV1Block, old) || old.size() != kV1Block ||
      !MakeFileWritable()) {
    return false;
  }
  const std::string block = tag.Render();
  if (IsV1Block(old)) {
    // The old block is overwritten in place: the file is never without a tag.
    return WriteAt(m_fd, length - kV1Length, block);
  }
  if (WriteAt(m_fd, length, block)) {
    m_info.st_size += kV1Length;
    return true;
  }
  // A partly appended block is taken away again.
  const int truncated = ftruncate(m_fd.Get(), length);
  const int described = fstat(m_fd.Get(), &m_info);
  static_cast<void>(truncated);
  static_cast<void>(described);
  return false;
}

bool TTagFile::StoreV2(const TID3v2& tag, bool& wroteInPlace, TPendingRewrite* pending) {
  wroteInPlace = false;
  std::string header;
  if (!ReadAt(m_fd, 0, 10, header)) {
    return false;
  }
  const std::int64_t oldSize = TID3v2::HeaderExtent(header, m_info.st_size);
  const auto needed = static_cast<std::int64_t>(tag.Render(0).size());
  if (needed > kLargestTag) {
    return false;
  }
  if (needed <= oldSize && oldSize <= kRebuiltTagSize) {
    wroteInPlace = true;
    return MakeFileWritable() && WriteAt(m_fd, 0, tag.Render(static_cast<std::int32_t>(oldSize)));
  }
  if (!MakeFileWritable() || header.size() != 10) {
    return false;
  }
  const std::string prefix = tag.Render(static_cast<std::int32_t>(kRebuiltTagSize));
  if (pending != nullptr) {
    return StartRewrite(m_name, m_fd, m_info, prefix, oldSize, true, *pending);
  }
  return RewriteWholeFile(m_name, m_fd, m_info, prefix, oldSize);
}

// Opens the file, writes v1 then v2 (a rebuild left in `pending` when given) and closes it.
TTagResults Store(TTagFile& file, const TID3v1* v1, const TID3v2* v2, TPendingRewrite* pending) {
  TTagResults results;
  bool v2InPlace = false;
  if (v1 != nullptr) {
    results.v1 = file.StoreV1(*v1);
  }
  if (v2 != nullptr) {
    results.v2 = file.StoreV2(*v2, v2InPlace, pending);
  }
  // What was written through the file counts only when closing it went well.
  if (!file.Close()) {
    results.v1 = false;
    results.v2 = results.v2 && !v2InPlace;
  }
  return results;
}

}  // namespace

TTagResults LoadTags(const std::string& fileName, TID3v1* v1, TID3v2* v2) {
  TTagResults results;
  if (v1 != nullptr) {
    v1->Clear();
  }
  if (v2 != nullptr) {
    v2->Clear();
  }
  if (v1 == nullptr && v2 == nullptr) {
    return results;
  }
  struct stat info {};
  const TFd fd = OpenRegular(fileName, O_RDONLY, info);
  if (!fd.Valid()) {
    return results;
  }
  char headBuffer[kHeadRead];
  std::string_view head;
  std::string longer;
  if (v2 != nullptr) {
    std::size_t got = 0;
    if (ReadAt(fd, 0, headBuffer, sizeof headBuffer, got)) {
      head = std::string_view(headBuffer, got);
      results.v2 = LoadV2(fd, info.st_size, head, longer, *v2);
    }
  }
  if (v1 != nullptr) {
    results.v1 = LoadV1(fd, info.st_size, head, *v1);
  }
  return results;
}

TTagResults StoreTags(const std::string& fileName, const TID3v1* v1, const TID3v2* v2) {
  TTagFile file(fileName);
  if ((v1 == nullptr && v2 == nullptr) || !file.Open()) {
    return {};
  }
  return Store(file, v1, v2, nullptr);
}

TTagStoreBatch::~TTagStoreBatch() { FinishWaiting(); }

void TTagStoreBatch::Add(const std::string& fileName, const TID3v1* v1, const TID3v2* v2) {
  m_results.emplace_back();
  TTagFile file(fileName);
  if ((v1 == nullptr && v2 == nullptr) || !file.Open()) {
    return;
  }
  const auto sameFile = [&file](const TWaiting& waiting) {
    return waiting.rewrite.device == file.Device() && waiting.rewrite.inode == file.Inode();
  };
  if (m_waiting.size() >= Capacity || std::any_of(m_waiting.begin(), m_waiting.end(), sameFile)) {
    // A file that waits is renamed first: this name may lead to it, and must see its new content.
    file.Close();
    FinishWaiting();
    if (!file.Open()) {
      return;
    }
  }
  TWaiting waiting;
  waiting.index = m_results.size() - 1;
  m_results.back() = Store(file, v1, v2, &waiting.rewrite);
  if (waiting.rewrite.temp.Valid()) {
    m_waiting.push_back(std::move(waiting));
  }
}

std::vector<TTagResults> TTagStoreBatch::Finish() {
  FinishWaiting();
  std::vector<TTagResults> results;
  results.swap(m_results);
  return results;
}

void TTagStoreBatch::FinishWaiting() {
  // Every file is on disk before the first rename: the renames and the release of the old
  // files' space then reach the disk together.
  for (TWaiting& waiting : m_waiting) {
    SyncRewrite(waiting.rewrite);  // a failure abandons the rewrite: CompleteRewrite then fails
  }
  for (TWaiting& waiting : m_waiting) {
    TTagResults& results = m_results[waiting.index];
    results.v2 = results.v2 && CompleteRewrite(waiting.rewrite);
  }
  m_waiting.clear();
}
