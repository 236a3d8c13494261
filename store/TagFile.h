// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Both tags of a file with one open: the tag tools read or write the ID3v1 and the ID3v2 tag of
// every file, and each open, stat and close is a good part of what a file costs them.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "id3/MpegAudio.h"
#include "id3/TagResult.h"
#include "store/FileAccess.h"
#include "store/InPlaceWrite.h"
#include "store/Rebuild.h"

class TFrameEdit;

// What a write does to a file's ID3v1 block, found from the block the file holds when it is
// written: one of these.
struct TV1Change {
  const TID3v1* tag = nullptr;       // a block of these fields (TID3v1::Render)
  const TID3v1Edit* edit = nullptr;  // the block with the fields the edit names changed
  bool remove = false;               // the block cut off

  // The block the write puts in place of `old` (the file's last 128 bytes), but for a removal.
  std::string Block(std::string_view old) const;
};

// What a write does to a file's ID3v2 tag: one of these.
struct TV2Change {
  const TID3v2* tag = nullptr;       // the twelve fields' frames, every other frame kept (KeepFrames)
  const TFrameEdit* edit = nullptr;  // the frames the edit names changed, every other one kept (EditTag)
  bool remove = false;               // no tag: the file rebuilt with the audio first
};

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

// StoreTags of changes: each is made from the file as it is written, both in one write. A removal
// of a tag the file does not have answers NoTag.
TTagResults StoreTagChanges(const std::string& fileName, const TV1Change* v1, const TV2Change* v2,
                            bool listedRegular = false);

// What StoreTags of the versions asked (`v1`, `v2`) would answer, found without changing the
// file: it is reached as for the write (another user's link: OthersLink) and opened for reading
// only; a tag that fits would be written (Ok), and a file that could not be made writable fails
// as its write would. What `--simular` of a tag command tells.
TTagResults CheckStoreTags(const std::string& fileName, bool v1, bool v2, bool listedRegular = false);

// What `mostrar-tag` shows of a file, with one open: both tags (as LoadTags), the frames a
// version 2 write would keep (as LoadKeptFrames, when the ID3v2 tag was read and is present), the
// facts of its audio (as LoadMpegAudio) and, with `frames`, every frame of the tag as a version
// 2.3 tag holds it (TagFrames, those a change discards too).
TTagResults LoadTagDetails(const std::string& fileName, TID3v1& v1, TID3v2& v2, TKeptFrames& kept,
                           TMpegAudio& audio, TKeptFrames* frames = nullptr);

// The frames a version 2 write would keep of the file's ID3v2 tag (the whole tag is read, its
// pictures too): NoTag when it has none.
TTagResult LoadKeptFrames(const std::string& fileName, TKeptFrames& kept);

// Cuts the file's ID3v1 block off as TID3v1::StripTag does: NoTag when it has none.
TTagResult StripV1Tag(const std::string& fileName);
// What StripV1Tag would answer, found as CheckStoreTags finds it.
TTagResult CheckStripV1Tag(const std::string& fileName);

// A file opened for a tag write whose old state is read first, through the same descriptor (for a
// journal of the change), and kept open for TTagStoreBatch to write: one open per file.
class THeldTagFile {
 public:
  THeldTagFile();
  ~THeldTagFile();  // closes a file never handed to a batch
  THeldTagFile(THeldTagFile&& other) noexcept;
  THeldTagFile& operator=(THeldTagFile&& other) noexcept;

  // Opens the file as StoreTags does and reads what LoadTagState reads of it, with its results.
  // A file that did not open is not held; a batch then opens it by name as for any other. With
  // `room` (and `v2`), the first bytes are read into the room that string had, which ReadOldFrames
  // then hands back in `kept.source` (a buffer a thread reuses from file to file).
  TTagResults Open(const std::string& fileName, std::string* v1Block, TID3v2* v2, bool listedRegular = false,
                   std::string* room = nullptr);
  bool Held() const { return m_state != nullptr; }
  // The held file's length as it was opened; 0 when none is held.
  std::int64_t Length() const;
  // The bytes a version 2 write replaces at the start of the held file: its ID3v2 tag up to the
  // end its bytes prove (TID3v2::ProveTagEnd), empty when it has none (NoTag). Damaged when that
  // end cannot be told: the write refuses the file too.
  TTagResult ReadOldTag(std::string& region);
  // The same bytes in `kept.source` (read into the room it had), with the frames a version 2 write
  // keeps of them as it keeps them (KeepFrames).
  TTagResult ReadOldFrames(TKeptFrames& kept);

 private:
  friend class TTagStoreBatch;
  struct TState;
  std::string m_name;
  bool m_listedRegular = false;
  std::unique_ptr<TState> m_state;
};

// StoreTags over many files, file by file in the order they are added, with the same results and
// files. Files changed in place wait too, and are written together under one record of the
// change (InPlaceWrite.h), so that a kill at any step leaves each file old or new. A rebuilt file is written
// whole at once to an unnamed temporary file; the files that wait are made durable together with one flush,
// then each is renamed over its original in its turn (see store/Rebuild.h). A batch flushes when `Capacity`
// files wait, when their bytes pass `MaxPendingBytes`, when they hold a quarter of the files this process may
// open, when a file does not fit on the disk beside them (the originals they replace are freed first), and on
// Finish. A file is never renamed before it is on disk.
class TTagStoreBatch {
 public:
  static constexpr std::size_t Capacity = 8192;
  static constexpr std::int64_t MaxPendingBytes = std::int64_t{256} << 20;

  TTagStoreBatch();
  ~TTagStoreBatch();  // finishes what waits
  TTagStoreBatch(const TTagStoreBatch&) = delete;
  TTagStoreBatch& operator=(const TTagStoreBatch&) = delete;

  // The tags are rendered at once: the objects may change for the next file. `listedRegular` as
  // for StoreTags.
  void Add(const std::string& fileName, const TID3v1* v1, const TID3v2* v2, bool listedRegular = false);
  // The same through the file held open (by name when it is not held). A file this batch has
  // already written under another name (a link, a rebuilt file renamed over it) is opened again
  // by name: the held descriptor may be the replaced file, or see it as it stood.
  void Add(THeldTagFile&& file, const TID3v1* v1, const TID3v2* v2);
  // The same with changes (StoreTagChanges).
  void Add(const std::string& fileName, const TV1Change* v1, const TV2Change* v2, bool listedRegular = false);
  void Add(THeldTagFile&& file, const TV1Change* v1, const TV2Change* v2);
  // The results of the files added and not yet handed out, in their order.
  std::vector<TTagResults> Finish();
  // Without waiting: the results of the files already finished, up to the first that waits for
  // its flush, and not yet handed out. Finish hands out the rest.
  std::vector<TTagResults> TakeDone();
  // The files added whose results are not yet handed out.
  std::size_t Count() const { return m_results.size(); }

 private:
  void AddFile(const std::string& fileName, bool listedRegular, THeldTagFile* held, const TV1Change* v1,
               const TV2Change* v2);
  void FinishWaiting();
  bool Full() const;

  std::vector<TTagResults> m_results;
  std::vector<std::size_t> m_waitingIndex;  // where each waiting file's results are
  std::vector<TPendingRewrite> m_waiting;
  // Files changed in place, waiting to be written together under one record (InPlaceWrite.h).
  std::vector<std::size_t> m_inPlaceIndex;
  std::vector<TInPlaceChange> m_inPlace;
  std::int64_t m_waitingBytes = 0;
  std::size_t m_fileBound = Capacity;           // files that may wait, from the open-file limit at the start
  std::set<std::pair<dev_t, ino_t>> m_written;  // every file written, to know a second name of one
};

// The file's last 128 bytes as they are, into `block`: left empty (NoTag) when they do not begin
// with "TAG" or the file is shorter. Lets a caller keep an ID3v1 block byte for byte.
TTagResult ReadV1Block(const std::string& fileName, std::string& block);

// Puts a 128-byte ID3v1 block back byte for byte: over the file's block when it has one, else
// after its end.
TTagResult PutV1Block(const std::string& fileName, std::string_view block);

// Removes the file's ID3v2 tag, rebuilding the file as a tag write does (temporary file, flush,
// atomic rename); the bytes after the tag's proven end stay as they are. NoTag when it has none;
// Damaged where that end cannot be told.
TTagResult RemoveV2Tag(const std::string& fileName);

// With one open: the file's last 128 bytes as ReadV1Block gives them (when `v1Block` is not null)
// and its ID3v2 tag as LoadTags reads it (when `v2` is not null). `listedRegular` as for LoadTags.
TTagResults LoadTagState(const std::string& fileName, std::string* v1Block, TID3v2* v2,
                         bool listedRegular = false);
