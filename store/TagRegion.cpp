// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/TagRegion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "store/FileAccess.h"
#include "store/InPlaceWrite.h"
#include "store/Rebuild.h"

namespace {

constexpr std::size_t kV1Block = 128;
constexpr auto kV1Length = static_cast<std::int64_t>(kV1Block);
// An in-place change that would record more bytes than this is rebuilt instead, as a tag write's.
constexpr std::size_t kLargestRecorded = std::size_t{1} << 20;

bool IsV1Block(std::string_view block) { return block.size() == kV1Block && block.substr(0, 3) == "TAG"; }

TTagResult Failure(TTagStatus status) { return TagFailure(status, errno); }

}  // namespace

TTagResults LoadTagRegion(const std::string& fileName, std::string& region, std::string* v1Block) {
  region.clear();
  THeldTagFile file;
  TTagResults results = file.Open(fileName, v1Block, nullptr);
  if (!file.Held()) {
    results.v2 = results.v1.status != TTagStatus::NotAsked ? results.v1 : TagFailure(TTagStatus::OpenFailed);
    return results;
  }
  results.v2 = file.ReadOldTag(region);
  return results;
}

namespace {

// A put looked at: finished already (`done`, its result), an in-place change ready for a batch's
// one record, or a rebuild to make now.
struct TPreparedPut {
  bool done = false;
  TTagResult result{TTagStatus::Ok, 0};
  bool inPlace = false;
  TInPlaceChange change;
};

TPreparedPut Done(TTagResult result) {
  TPreparedPut prepared;
  prepared.done = true;
  prepared.result = result;
  return prepared;
}

// Everything PutTagRegion does but the in-place write itself: the checks, and the rebuild of a
// start whose length changes otherwise than by whole blocks.
TPreparedPut PreparePut(const std::string& fileName, std::string_view current, std::string_view region,
                        const std::string* v1Block) {
  if (v1Block != nullptr && !v1Block->empty() && !IsV1Block(*v1Block)) {
    return Done(TagFailure(TTagStatus::WriteFailed, EINVAL));
  }
  struct stat info {};
  bool writable = false;
  TTagResult why;
  TFd fd = OpenRegularForUpdate(fileName, info, writable, &why);
  if (!fd.Valid()) {
    return Done(why);
  }
  errno = 0;
  const std::int64_t length = info.st_size;
  std::string head;
  if (!ReadAt(fd, 0, std::max<std::size_t>(current.size(), 10), head)) {
    return Done(Failure(TTagStatus::ReadFailed));
  }
  // The tag read before is still there: no other program wrote it since.
  const bool tagless = current.empty() && head.compare(0, 3, "ID3") == 0;
  if (head.size() < current.size() || head.compare(0, current.size(), current) != 0 || tagless) {
    return Done(TagFailure(TTagStatus::WriteFailed, ESTALE));
  }
  const auto currentLength = static_cast<std::int64_t>(current.size());
  std::string last;
  if (length >= kV1Length && !ReadAt(fd, length - kV1Length, kV1Block, last)) {
    return Done(Failure(TTagStatus::ReadFailed));
  }
  const bool hasV1 = IsV1Block(last) && length - kV1Length >= currentLength;
  const bool madeWritable = (info.st_mode & S_IWUSR) == 0;
  const struct stat seen = info;
  if (!MakeWritable(fileName, fd, info, writable)) {
    return Done(Failure(TTagStatus::WriteFailed));
  }
  // A start that grows or shrinks by whole blocks where the file system inserts or cuts them at
  // a file's start (the undo of a tag that grew so): the audio stays where it is.
  std::int64_t shift = 0;
  if (region.size() != current.size()) {
    const std::int64_t difference = static_cast<std::int64_t>(region.size()) - currentLength;
    const std::int64_t block = length > currentLength ? ShiftBlock(fd, info, fileName) : 0;
    if (block > 0 && difference % block == 0 && -difference < length) {
      shift = difference;
    }
  }
  if (region.size() == current.size() || shift != 0) {
    TPreparedPut prepared;
    TInPlaceChange& change = prepared.change;
    change.path = fileName;
    change.seen = seen;
    change.madeWritable = madeWritable;
    change.shift = shift;
    const std::int64_t end = length + shift;
    change.lengthAfter = end;
    if (shift >= 0) {
      // Inserted blocks read as zeros before the old start.
      change.Write(0, std::string(static_cast<std::size_t>(shift), '\0').append(current), region);
    } else {
      change.Write(0, current.substr(static_cast<std::size_t>(-shift)), region);
    }
    if (v1Block != nullptr && hasV1 && v1Block->empty()) {
      // Cut off: a range that holds the block before and nothing after, so that a write taken
      // back puts the block back.
      change.ranges.push_back({end - kV1Length, last, std::string()});
      change.lengthAfter = end - kV1Length;
    } else if (v1Block != nullptr && hasV1) {
      change.Write(end - kV1Length, last, *v1Block);
    } else if (v1Block != nullptr && !v1Block->empty()) {
      change.Write(end, {}, *v1Block);
      change.lengthAfter = end + kV1Length;
    }
    std::size_t recorded = 0;
    for (const TRangeWrite& range : change.ranges) {
      recorded += range.before.size() + range.after.size();
    }
    if (recorded <= kLargestRecorded) {
      if (change.Empty()) {
        return Done({TTagStatus::Ok, 0});
      }
      change.fd = std::move(fd);
      prepared.inPlace = true;
      return prepared;
    }
  }
  if (length < currentLength) {
    return Done(TagFailure(TTagStatus::TooShort));
  }
  // Rebuilt: the new start, the audio, then the ID3v1 block as it is to be.
  std::int64_t copyTo = -1;
  std::string_view suffix;
  if (v1Block != nullptr) {
    copyTo = hasV1 ? length - kV1Length : length;
    suffix = *v1Block;
  }
  errno = 0;
  if (!RewriteWholeFile(fileName, fd, info, std::string(region), currentLength, copyTo, suffix)) {
    return Done(Failure(TTagStatus::WriteFailed));
  }
  return Done({TTagStatus::Ok, 0});
}

}  // namespace

TTagResult PutTagRegion(const std::string& fileName, std::string_view current, std::string_view region,
                        const std::string* v1Block) {
  TPreparedPut prepared = PreparePut(fileName, current, region, v1Block);
  if (prepared.done) {
    return prepared.result;
  }
  std::vector<TInPlaceChange> changes;
  changes.push_back(std::move(prepared.change));
  if (const int error = ApplyInPlace(changes).front(); error != 0) {
    return TagFailure(TTagStatus::WriteFailed, error);
  }
  return {TTagStatus::Ok, 0};
}

void PutTagRegions(std::vector<TRegionPut>& puts) {
  std::vector<TInPlaceChange> changes;
  std::vector<std::size_t> changed;  // the put of each change
  for (std::size_t i = 0; i < puts.size(); ++i) {
    TRegionPut& put = puts[i];
    TPreparedPut prepared =
        PreparePut(put.fileName, put.current, put.region, put.v1Block ? &*put.v1Block : nullptr);
    put.result = prepared.result;
    if (!prepared.done) {
      changes.push_back(std::move(prepared.change));
      changed.push_back(i);
    }
  }
  if (changes.empty()) {
    return;
  }
  const std::vector<int> errors = ApplyInPlace(changes);
  for (std::size_t c = 0; c < changed.size(); ++c) {
    puts[changed[c]].result =
        errors[c] == 0 ? TTagResult{TTagStatus::Ok, 0} : TagFailure(TTagStatus::WriteFailed, errors[c]);
  }
}
