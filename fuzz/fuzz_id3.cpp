// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes into the ID3v1 and ID3v2 parsers, and render-then-parse of what they give.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "codec/Windows1252.h"
#include "id3/FrameEdit.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "id3/ID3v2Frames.h"
#include "id3/OwnedFrames.h"
#include "id3/TagFields.h"
#include "id3/TagImage.h"

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
  if (!condition) {
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
  }
}

void CheckV2Texts(const TID3v2& tag) {
  for (const TTagFieldRow& row : TagFields) {
    Check(IsValidUtf8(tag.FieldText(row.field)));
  }
}

bool SameFields(const TID3v2& a, const TID3v2& b) {
  if (a.Present() != b.Present() || a.VersionCode() != b.VersionCode() || a.TagSize() != b.TagSize()) {
    return false;
  }
  for (const TTagFieldRow& row : TagFields) {
    if (a.FieldText(row.field) != b.FieldText(row.field)) {
      return false;
    }
  }
  return true;
}

// The input as a whole file: a tag gathered from a short first read, block by block, parses as
// the file's bytes do, and nothing is read past the file's end.
void CheckGathered(std::string_view file) {
  const auto length = static_cast<std::int64_t>(file.size());
  const unsigned char knob = file.empty() ? 0 : static_cast<unsigned char>(file.back());
  const std::size_t headLength = 10 + knob % 64;
  const std::size_t block = 1 + knob / 4;
  const auto readAt = [file](std::int64_t offset, char* into, std::size_t count) {
    const auto from = static_cast<std::size_t>(offset);
    Check(offset >= 0 && from <= file.size() && count <= file.size() - from);
    file.copy(into, count, from);
    return true;
  };
  std::string gathered;
  Check(TID3v2::GatherTag(file.substr(0, headLength), length, readAt, gathered, block));
  const auto wanted = static_cast<std::size_t>(TID3v2::BytesToRead(file, length));
  TID3v2 whole;
  TID3v2 sparse;
  const bool wholeRead = whole.Parse(file.substr(0, wanted), length);
  Check(wholeRead == sparse.Parse(gathered, length) && SameFields(whole, sparse));
}

std::string KeptBytes(const TKeptFrames& kept, std::string_view year) {
  std::string out;
  AppendKeptFrames(out, kept, year);
  return out;
}

// Parse, keep, render, parse: the kept frames come back the same, and keeping them again
// changes nothing (the second tag is version 2.3, copied frame by frame).
void CheckKept(std::string_view bytes, std::int64_t fileLength) {
  TID3v2 v2;
  v2.Parse(bytes, fileLength);
  const TKeptFrames kept = KeepFrames(std::string(bytes), fileLength);
  for (const TID3v2Frame& frame : kept.frames) {
    Check(frame.id.size() == 4);
  }
  const std::string rendered = v2.Render(0, &kept);
  const auto length = static_cast<std::int64_t>(rendered.size());
  const TKeptFrames again = KeepFrames(rendered, length);
  Check(KeptBytes(again, again.oldYear) == KeptBytes(kept, kept.oldYear));
  TID3v2 back;
  Check(back.Parse(rendered, length) && back.Track() == v2.Track());
}

// The bytes of a file's old tag that a write may drop: its header, its frames and the zero padding
// after them (and a footer right after that padding), never past the audio; a tag whose end
// cannot be told gives nothing (the write must then refuse the file).
bool ProvenTagEnd(std::string_view file, std::size_t& end) {
  std::size_t audioEnd = file.size();
  if (file.size() >= 128 && file.substr(file.size() - 128, 3) == "TAG") {
    audioEnd = file.size() - 128;
  }
  const TTagEnd proven = TID3v2::ProveTagEnd(file, static_cast<std::int64_t>(audioEnd));
  end = static_cast<std::size_t>(proven.end);
  Check(end <= audioEnd || end == 0);
  // Past the tag's frames come only zero bytes up to the proven end (the footer aside).
  return proven.Decided();
}

// The input as a file on disk, its ID3v2 tag written anew: the bytes after the old tag's real
// end are the bytes after the new tag, and a failed write leaves the file as it was.
void CheckWrite(std::string_view file) {
  // On a memory file system where there is one: a rebuild flushes its file to disk.
  static const std::string path = [] {
    const char* folder = std::getenv("QUARN_FUZZ_DIR");
    const std::string name = std::string(folder != nullptr               ? folder
                                         : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                         : "/tmp") +
                             "/fuzz-id3-" + std::to_string(getpid()) + ".mp3";
    // The records of in-place writes go beside it, not to a disk that flushes them.
    if (std::getenv("XDG_STATE_HOME") == nullptr) {
      setenv("XDG_STATE_HOME", (name + ".state").c_str(), 1);
    }
    std::atexit([] { unlink(path.c_str()); });
    return name;
  }();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  TID3v2 tag;
  tag.SetTitle(file.size() % 2 == 0 ? "Título" : std::string(3000, 'x'));  // in place or rebuilt
  const bool stored = tag.StoreTag(path);
  std::size_t provenEnd = 0;
  const bool decided = ProvenTagEnd(file, provenEnd);
  Check(stored || !decided || file.size() < 10);
  std::ifstream in(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!stored) {
    Check(after == file);
    return;
  }
  TID3v2 back;
  Check(back.Parse(after, static_cast<std::int64_t>(after.size())) && back.Present());
  const auto newEnd = static_cast<std::size_t>(back.TagSize());
  Check(newEnd > 0 && newEnd <= after.size());
  Check(decided);
  Check(after.substr(newEnd) == file.substr(provenEnd));
}

// An edit of the input's tag (its bytes up to the proven end): the edited tag reads what the edit
// wrote, the same edit again changes nothing, and the history's image of the old bytes, against
// the new tag, gives them back exactly.
void CheckEdit(std::string_view file) {
  std::size_t end = 0;
  if (!ProvenTagEnd(file, end)) {
    return;
  }
  const std::string region(file.substr(0, end));
  TFrameEdit edit;
  edit.Add({TFrameKey{"TIT2", false, {}, {}, -1}, TFrameValue::Text, "T\xC3\xADtulo", {}, {}});
  edit.Add({TFrameKey{"TRCK", false, {}, {}, -1}, TFrameValue::Number, "5", {}, {}});
  edit.Add({TFrameKey{"COMM", true, {}, {}, -1}, TFrameValue::Comment, "nota", {}, {}});
  edit.Add({TFrameKey{"TXXX", true, "a", {}, -1}, TFrameValue::Remove, {}, {}, {}});
  const TFrameEditResult first = EditTag(region, edit);
  const std::string tag = LayOutFrames(first.frames);
  TID3v2 back;
  Check(back.Parse(tag, static_cast<std::int64_t>(tag.size())) && back.Title() == "T\xC3\xADtulo");
  Check(!EditTag(tag, edit).changed);
  const std::string image = KeepTagImageAgainst(region, tag);
  std::string again;
  Check(PutBackTagImage(image, tag, again) && again == region);
  const TFieldFrames split = SplitClaimedFrames(tag, first.claim);
  Check(split.version == 3);

  TID3v1Edit v1;
  v1.SetTitle("T\xC3\xADtulo");
  v1.SetTrack(static_cast<std::uint8_t>(file.size()));
  const std::string block = v1.Apply(file.substr(0, std::min<std::size_t>(file.size(), 128)));
  Check(block.size() == 128 && block.compare(0, 3, "TAG") == 0 && v1.Apply(block) == block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  TID3v1 v1;
  if (v1.Parse(bytes.substr(0, 128)) && v1.Present()) {
    Check(IsValidUtf8(v1.Title()) && IsValidUtf8(v1.Comment()));
    TID3v1 again;
    Check(again.Parse(v1.Render()) && again.Present());
    Check(again.Title() == v1.Title() && again.Artist() == v1.Artist() &&
          again.GenreCode() == v1.GenreCode());
  }

  CheckGathered(bytes);
  CheckKept(bytes, static_cast<std::int64_t>(size));
  CheckWrite(bytes);
  CheckEdit(bytes);

  // The first byte chooses how long the file claims to be beyond the bytes given.
  const std::int64_t fileLength = static_cast<std::int64_t>(size) + (size > 0 ? data[0] % 4 : 0) * 1000;
  TID3v2 v2;
  v2.Parse(bytes, fileLength);
  CheckV2Texts(v2);
  Check(TID3v2::ReadYear(bytes, fileLength) == v2.Year());
  // A reading that kept within the tag's own bytes (the extent its header and footer declare, as
  // a write takes them) gives the year those bytes alone give: a write takes it from the reading
  // instead of parsing the tag again.
  const std::string_view header = bytes.substr(0, std::min<std::size_t>(size, 10));
  const std::int64_t footerAt = TID3v2::FooterOffset(header);
  const std::string_view footer = footerAt >= 0 && static_cast<std::size_t>(footerAt) < size
                                      ? bytes.substr(static_cast<std::size_t>(footerAt), 3)
                                      : std::string_view();
  if (const std::int64_t extent = header.size() == 10 ? TID3v2::DeclaredExtent(header, footer) : 0;
      v2.Present() && !v2.ReadPastTagEnd() && extent >= 10 && extent <= static_cast<std::int64_t>(size) &&
      extent <= fileLength) {
    Check(TID3v2::ReadYear(bytes.substr(0, static_cast<std::size_t>(extent)), fileLength) == v2.Year());
  }

  // Render what was read, parse it again: the same fields, except where the writer's limits apply.
  const std::string rendered = v2.Render(4096);
  TID3v2 back;
  Check(back.Parse(rendered, static_cast<std::int64_t>(rendered.size())));
  Check(back.Present() && back.VersionCode() == 3 && back.Track() == v2.Track());
  CheckV2Texts(back);
  Check(back.Title().empty() == v2.Title().empty());
  // What the journal says a write leaves is what the written tag reads.
  for (const TTagFieldRow& row : TagFields) {
    Check(v2.WrittenFieldText(row.field) == back.FieldText(row.field));
  }
  return 0;
}
