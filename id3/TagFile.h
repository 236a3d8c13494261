#pragma once
// Both tags of a file with one open: the tag tools read or write the ID3v1 and the ID3v2 tag of
// every file, and each open, stat and close is a good part of what a file costs them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "id3/FileAccess.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "id3/MpegAudio.h"
#include "id3/TagResult.h"

// What became of each tag; NotAsked for a tag not asked for. Succeeded() of each is what its
// LoadTag or StoreTag answers.
struct TTagResults {
  TTagResult v1;
  TTagResult v2;
};

// Fills the tags given (either may be null) as v1->LoadTag and v2->LoadTag would, opening the
// file once. A tag read is Ok when present, NoTag when not. `listedRegular`: a folder listing
// has just seen a regular file under this name, so no stat comes before the open (OpenRegular).
TTagResults LoadTags(const std::string& fileName, TID3v1* v1, TID3v2* v2, bool listedRegular = false);

// Writes the tags given (either may be null) as v1->StoreTag followed by v2->StoreTag would, with
// the same file afterwards, opening the file once.
TTagResults StoreTags(const std::string& fileName, const TID3v1* v1, const TID3v2* v2,
                      bool listedRegular = false);

// What `mostrar-tag` shows of a file, with one open: both tags (as LoadTags), the frames a
// version 2 write would keep (as LoadKeptFrames, when the ID3v2 tag was read and is present) and
// the facts of its audio (as LoadMpegAudio).
TTagResults LoadTagDetails(const std::string& fileName, TID3v1& v1, TID3v2& v2, TKeptFrames& kept,
                           TMpegAudio& audio);

// The frames a version 2 write would keep of the file's ID3v2 tag (the whole tag is read, its
// pictures too): NoTag when it has none.
TTagResult LoadKeptFrames(const std::string& fileName, TKeptFrames& kept);

// Cuts the file's ID3v1 block off as TID3v1::StripTag does: NoTag when it has none.
TTagResult StripV1Tag(const std::string& fileName);

// StoreTags over many files, file by file in the order they are added, with the same results and
// files. Only the end of a rebuild waits: a rebuilt file is written whole at once and its flush
// to disk started, and Finish (or an Add once `Capacity` files wait) waits for the flushes
// together, then renames each file in its turn. A file is never renamed before it is on disk.
class TTagStoreBatch {
 public:
  static constexpr std::size_t Capacity = 32;

  TTagStoreBatch() = default;
  ~TTagStoreBatch();  // finishes what waits
  TTagStoreBatch(const TTagStoreBatch&) = delete;
  TTagStoreBatch& operator=(const TTagStoreBatch&) = delete;

  // The tags are rendered at once: the objects may change for the next file. `listedRegular` as
  // for StoreTags.
  void Add(const std::string& fileName, const TID3v1* v1, const TID3v2* v2, bool listedRegular = false);
  // The results of the files added since the last Finish, in their order.
  std::vector<TTagResults> Finish();
  std::size_t Count() const { return m_results.size(); }

 private:
  struct TWaiting {
    std::size_t index = 0;
    TPendingRewrite rewrite;
    int error = 0;  // errno of a failed flush
  };
  void FinishWaiting();

  std::vector<TTagResults> m_results;
  std::vector<TWaiting> m_waiting;
};

// The file's last 128 bytes as they are, into `block`: left empty (NoTag) when they do not begin
// with "TAG" or the file is shorter. Lets a caller keep an ID3v1 block byte for byte.
TTagResult ReadV1Block(const std::string& fileName, std::string& block);

// Puts a 128-byte ID3v1 block back byte for byte: over the file's block when it has one, else
// after its end.
TTagResult PutV1Block(const std::string& fileName, std::string_view block);

// Removes the file's ID3v2 tag, rebuilding the file as a tag write does (temporary file, flush,
// atomic rename); the bytes after the tag stay as they are. NoTag when it has none.
TTagResult RemoveV2Tag(const std::string& fileName);

// With one open: the file's last 128 bytes as ReadV1Block gives them (when `v1Block` is not null)
// and its ID3v2 tag as LoadTags reads it (when `v2` is not null).
TTagResults LoadTagState(const std::string& fileName, std::string* v1Block, TID3v2* v2);
