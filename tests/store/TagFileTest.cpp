// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "id3/FrameEdit.h"
#include "store/TagFile.h"
#include "support/MpegFrames.h"
#include "support/OpenFileLimit.h"
#include "support/OtherUser.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "tests/id3/TagBytes.h"

namespace {

const std::string kAudio(500, '\x33');

const char* StatusName(TTagStatus status) {
  switch (status) {
    case TTagStatus::Ok:
      return "Ok";
    case TTagStatus::NoTag:
      return "NoTag";
    case TTagStatus::NotAsked:
      return "NotAsked";
    case TTagStatus::NotFound:
      return "NotFound";
    case TTagStatus::AccessDenied:
      return "AccessDenied";
    case TTagStatus::Folder:
      return "Folder";
    case TTagStatus::NotRegular:
      return "NotRegular";
    case TTagStatus::OpenFailed:
      return "OpenFailed";
    case TTagStatus::TooShort:
      return "TooShort";
    case TTagStatus::ReadFailed:
      return "ReadFailed";
    case TTagStatus::WriteFailed:
      return "WriteFailed";
    case TTagStatus::Damaged:
      return "Damaged";
    case TTagStatus::OthersLink:
      return "OthersLink";
  }
  return "?";
}

std::string Said(const TTagResult& result) {
  return std::string(StatusName(result.status)) + " " + std::to_string(result.error);
}

std::string Tagged() {
  TID3v2 v2;
  v2.SetTitle("T");
  TID3v1 v1;
  v1.SetTitle("T");
  return v2.Render(64) + kAudio + v1.Render();
}

}  // namespace

// Every operation says what it met, with the errno behind it where there was one; the boolean
// wrappers answer Succeeded() of it.
TEST(TagFile, ResultsSayWhatHappened) {
  using TMake = std::function<void(const std::string& path)>;
  struct {
    const char* name;
    TMake make;
    const char* load1;
    const char* load2;
    const char* store1;
    const char* store2;
    const char* strip;
  } const rows[] = {
      {"missing", [](const std::string&) {}, "NotFound 2", "NotFound 2", "NotFound 2", "NotFound 2",
       "NotFound 2"},
      {"folder", [](const std::string& p) { mkdir(p.c_str(), 0755); }, "Folder 0", "Folder 0", "Folder 0",
       "Folder 0", "Folder 0"},
      {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, "NotRegular 0", "NotRegular 0",
       "NotRegular 0", "NotRegular 0", "NotRegular 0"},
      {"5 bytes", [](const std::string& p) { WriteBytes(p, "12345"); }, "TooShort 0", "TooShort 0",
       "TooShort 0", "TooShort 0", "TooShort 0"},
      {"50 bytes", [](const std::string& p) { WriteBytes(p, kAudio.substr(0, 50)); }, "TooShort 0", "NoTag 0",
       "TooShort 0", "Ok 0", "TooShort 0"},
      {"no tags", [](const std::string& p) { WriteBytes(p, kAudio); }, "NoTag 0", "NoTag 0", "Ok 0", "Ok 0",
       "NoTag 0"},
      {"both tags", [](const std::string& p) { WriteBytes(p, Tagged()); }, "Ok 0", "Ok 0", "Ok 0", "Ok 0",
       "Ok 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const std::string path = dir / "song.mp3";
    TID3v1 v1;
    TID3v2 v2;
    row.make(path);
    const TTagResults loaded = LoadTags(path, &v1, &v2);
    EXPECT_EQ(Said(loaded.v1), row.load1);
    EXPECT_EQ(Said(loaded.v2), row.load2);
    EXPECT_EQ(v1.LoadTag(path), loaded.v1.Succeeded());
    EXPECT_EQ(v2.LoadTag(path), loaded.v2.Succeeded());
    EXPECT_EQ(Said(LoadTags(path, &v1, nullptr).v2), "NotAsked 0");

    EXPECT_EQ(Said(StoreTags(path, &v1, nullptr).v1), row.store1);
    std::filesystem::remove_all(path);
    row.make(path);
    EXPECT_EQ(Said(StoreTags(path, nullptr, &v2).v2), row.store2);
    std::filesystem::remove_all(path);
    row.make(path);
    EXPECT_EQ(Said(StripV1Tag(path)), row.strip);
    std::filesystem::remove_all(path);
    row.make(path);
    TTagStoreBatch batch;
    batch.Add(path, &v1, nullptr);
    const std::vector<TTagResults> batched = batch.Finish();
    ASSERT_EQ(batched.size(), 1U);
    EXPECT_EQ(Said(batched[0].v1), row.store1);
    EXPECT_EQ(Said(batched[0].v2), "NotAsked 0");

    // A listing that saw a regular file under the name (no stat before the open) changes no
    // answer: the name may lead to anything by the time it is opened.
    std::filesystem::remove_all(path);
    row.make(path);
    const TTagResults listed = LoadTags(path, &v1, &v2, true);
    EXPECT_EQ(Said(listed.v1), row.load1);
    EXPECT_EQ(Said(listed.v2), row.load2);
    EXPECT_EQ(Said(StoreTags(path, &v1, nullptr, true).v1), row.store1);
    std::filesystem::remove_all(path);
    row.make(path);
    EXPECT_EQ(Said(StoreTags(path, nullptr, &v2, true).v2), row.store2);
    std::filesystem::remove_all(path);
    row.make(path);
    TTagStoreBatch listedBatch;
    listedBatch.Add(path, &v1, &v2, true);
    const std::vector<TTagResults> listedBatched = listedBatch.Finish();
    ASSERT_EQ(listedBatched.size(), 1U);
    EXPECT_EQ(Said(listedBatched[0].v1), row.store1);
    std::filesystem::remove_all(path);
  }
}

// Refusals of the file system: the file may not be opened, or opened but not changed.
TEST(TagFile, RefusalsAreAccessDeniedOrWriteFailed) {
  TTempDir dir;
  chmod(dir.Str().c_str(), 0755);
  const std::string closed = dir / "fechado.mp3";
  const std::string readOnly = dir / "leitura.mp3";
  WriteBytes(closed, Tagged());
  WriteBytes(readOnly, Tagged());
  chmod(closed.c_str(), 0);
  chmod(readOnly.c_str(), 0644);
  TID3v1 v1;
  TID3v2 v2;
  TTagResults loadedClosed;
  TTagResults loadedReadOnly;
  TTagResults stored;
  TTagResult stripped;
  {
    TAsOtherUser other;
    if (!other.Active()) {
      GTEST_SKIP() << "cannot look at the files as another user here";
    }
    loadedClosed = LoadTags(closed, &v1, &v2);
    loadedReadOnly = LoadTags(readOnly, &v1, &v2);
    stored = StoreTags(readOnly, &v1, &v2);
    stripped = StripV1Tag(readOnly);
  }
  EXPECT_EQ(Said(loadedClosed.v1), "AccessDenied " + std::to_string(EACCES));
  EXPECT_EQ(Said(loadedClosed.v2), "AccessDenied " + std::to_string(EACCES));
  EXPECT_EQ(Said(loadedReadOnly.v1), "Ok 0");
  EXPECT_EQ(Said(loadedReadOnly.v2), "Ok 0");
  EXPECT_EQ(Said(stored.v1), "WriteFailed " + std::to_string(EACCES));
  EXPECT_EQ(Said(stored.v2), "WriteFailed " + std::to_string(EACCES));
  EXPECT_EQ(Said(stripped), "WriteFailed " + std::to_string(EACCES));
  EXPECT_EQ(ReadBytes(readOnly), Tagged());
}

// A rebuild that does not fit on the disk, alone and in a batch, and a read-only file system.
TEST(TagFile, FullAndReadOnlyFileSystems) {
  TTempDir dir;
  const std::string full = dir / "cheio";
  const std::string locked = dir / "travado";
  mkdir(full.c_str(), 0755);
  mkdir(locked.c_str(), 0755);
  const TTmpfsMount fullMount(full, "64k");
  const TTmpfsMount lockedMount(locked, "1m");
  if (!fullMount.Mounted() || !lockedMount.Mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  }
  std::string big;
  for (int i = 0; i < 80; ++i) {
    big += kAudio;
  }
  const std::string path = full + "/song.mp3";
  WriteBytes(path, big);
  TID3v2 v2;
  v2.SetTitle("X");
  EXPECT_EQ(Said(StoreTags(path, nullptr, &v2).v2), "WriteFailed " + std::to_string(ENOSPC));
  TTagStoreBatch batch;
  batch.Add(path, nullptr, &v2);
  EXPECT_EQ(Said(batch.Finish().at(0).v2), "WriteFailed " + std::to_string(ENOSPC));
  EXPECT_EQ(ReadBytes(path), big);

  const std::string lockedPath = locked + "/song.mp3";
  WriteBytes(lockedPath, big);
  ASSERT_EQ(mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_EQ(Said(StoreTags(lockedPath, nullptr, &v2).v2), "WriteFailed " + std::to_string(EROFS));
  EXPECT_EQ(Said(LoadTags(lockedPath, nullptr, &v2).v2), "NoTag 0");
}

namespace {

// The files both reads are compared over: tags of every size, and where each read may stop.
struct TReadCase {
  const char* name;
  std::function<void(const std::string& path)> make;
};

std::vector<TReadCase> ReadCases() {
  TFrameSpec spec;
  const std::string audio = MpegFrames(spec, 30);
  TID3v1 v1;
  v1.SetTitle("Fim");
  v1.SetArtist("Banda");
  const std::string block = v1.Render();
  const std::string frames = Frame("TIT2", Latin("Longo")) + Frame("TPE1", Latin("Banda"));
  // A tag that claims the whole file, its ID3v1 block too, in a file longer than one read.
  const std::size_t padding = 12000;
  const std::string wholeFile = std::string("ID3\x03\x00\x00", 6) +
                                Syncsafe32(static_cast<std::uint32_t>(frames.size() + padding + 128)) +
                                frames + std::string(padding, '\0') + block;
  const std::string picture = Frame("APIC", std::string("\0image/png\0\x03\0", 13) + std::string(20000, 'p'));
  return {
      {"missing", [](const std::string&) {}},
      {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }},
      {"tiny", [](const std::string& p) { WriteBytes(p, "ID3"); }},
      {"no tags", [audio](const std::string& p) { WriteBytes(p, audio); }},
      {"both tags",
       [audio, frames, block](const std::string& p) { WriteBytes(p, Tag(3, frames, 300) + audio + block); }},
      {"tag over the whole file", [wholeFile](const std::string& p) { WriteBytes(p, wholeFile); }},
      {"picture larger than one read",
       [audio, frames, picture, block](const std::string& p) {
         WriteBytes(p, Tag(3, frames + picture, 100) + audio + block);
       }},
      {"version 1 only, short file",
       [block](const std::string& p) { WriteBytes(p, std::string(40, 'x') + block); }},
  };
}

std::string V1Text(const TID3v1& tag) {
  return std::to_string(tag.Present()) + "|" + tag.Title() + "|" + tag.Artist() + "|" + tag.Album() + "|" +
         tag.Year() + "|" + tag.Comment() + "|" + std::to_string(tag.Track()) + "|" +
         std::to_string(tag.GenreCode());
}

std::string V2Text(const TID3v2& tag) {
  std::string text = std::to_string(tag.Present()) + "|" + std::to_string(tag.VersionCode()) + "|" +
                     std::to_string(tag.TagSize());
  for (const TTagFieldRow& row : TagFields) {
    text += "|" + tag.FieldText(row.field);
  }
  return text;
}

std::string KeptText(const TKeptFrames& kept) {
  std::string text = std::to_string(kept.source.size()) + "|" + kept.oldYear;
  for (const TID3v2Frame& frame : kept.frames) {
    text += "|" + frame.id + ":" + std::to_string(kept.Body(frame).size());
  }
  return text;
}

std::string AudioText(const TMpegAudio& audio) {
  return std::to_string(audio.found) + "|" + std::to_string(audio.bitrate) + "|" +
         std::to_string(audio.frames) + "|" + std::to_string(audio.duration) + "|" +
         std::to_string(audio.firstFrame);
}

}  // namespace

// Both tags read with one open are the tags each LoadTag reads alone, wherever the reads stop.
TEST(TagFile, BothTagsTogetherAsEachAlone) {
  for (const TReadCase& row : ReadCases()) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const std::string path = dir / "song.mp3";
    row.make(path);
    TID3v1 v1;
    TID3v2 v2;
    const TTagResults both = LoadTags(path, &v1, &v2);
    TID3v1 aloneV1;
    TID3v2 aloneV2;
    EXPECT_EQ(aloneV1.LoadTag(path), both.v1.Succeeded());
    EXPECT_EQ(aloneV2.LoadTag(path), both.v2.Succeeded());
    EXPECT_EQ(V1Text(v1), V1Text(aloneV1));
    EXPECT_EQ(V2Text(v2), V2Text(aloneV2));
  }
}

// What mostrar-tag shows, read with one open, is what the three separate reads give.
TEST(TagFile, DetailsWithOneOpenAsReadApart) {
  for (const TReadCase& row : ReadCases()) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const std::string path = dir / "song.mp3";
    row.make(path);
    TID3v1 v1;
    TID3v2 v2;
    TKeptFrames kept;
    TMpegAudio audio;
    const TTagResults details = LoadTagDetails(path, v1, v2, kept, audio);
    TID3v1 apartV1;
    TID3v2 apartV2;
    const TTagResults apart = LoadTags(path, &apartV1, &apartV2);
    EXPECT_EQ(Said(details.v1), Said(apart.v1));
    EXPECT_EQ(Said(details.v2), Said(apart.v2));
    EXPECT_EQ(V1Text(v1), V1Text(apartV1));
    EXPECT_EQ(V2Text(v2), V2Text(apartV2));
    TKeptFrames apartKept;
    if (apart.v2.Succeeded() && apartV2.Present()) {
      LoadKeptFrames(path, apartKept);
    }
    EXPECT_EQ(KeptText(kept), KeptText(apartKept));
    EXPECT_EQ(AudioText(audio), AudioText(LoadMpegAudio(path)));
  }
}

// A batch given files held open since their state was read writes what a batch opening each by
// name writes. Where a second name leads to a file the batch rebuilt (a copy renamed over it, or
// copied back into a hard-linked one), the held descriptor is the old file: the write goes through
// the new one, whether the first write still waits for its flush or was finished.
TEST(TagFile, HeldFilesAreWrittenAsByName) {
  // A quarter of 64: the batch flushes once 16 rebuilt files wait.
  const TLowOpenFileLimit limit(64);
  struct {
    const char* name;
    bool hardLink;
    int between;  // files rebuilt between the two names
  } const rows[] = {
      {"symbolic link, first write waiting", false, 0},
      {"symbolic link, first write renamed over", false, 20},
      {"hard link, first write waiting", true, 0},
      {"hard link, first write copied back", true, 20},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> results[2];
    std::string bytes[2];
    for (const bool held : {false, true}) {
      SCOPED_TRACE(held ? "held" : "by name");
      TTempDir dir;
      std::vector<std::string> names = {"a.mp3"};
      for (int i = 0; i < row.between; ++i) {
        names.push_back("f" + std::to_string(i) + ".mp3");
      }
      names.push_back("b.mp3");
      for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        WriteBytes(dir / names[i], kAudio);  // no tags: a version 2 write rebuilds the file
      }
      if (row.hardLink) {
        ASSERT_EQ(link((dir / "a.mp3").c_str(), (dir / "b.mp3").c_str()), 0);
      } else {
        ASSERT_EQ(symlink("a.mp3", (dir / "b.mp3").c_str()), 0);
      }
      std::vector<THeldTagFile> files(names.size());
      for (std::size_t i = 0; held && i < names.size(); ++i) {
        std::string block;
        TID3v2 old;
        const TTagResults state = files[i].Open(dir / names[i], &block, &old);
        EXPECT_EQ(Said(state.v1), "NoTag 0");
        EXPECT_EQ(Said(state.v2), "NoTag 0");
        EXPECT_TRUE(files[i].Held());
      }
      TTagStoreBatch batch;
      for (std::size_t i = 0; i < names.size(); ++i) {
        TID3v1 v1;
        TID3v2 v2;
        v1.SetTitle(names[i]);
        v2.SetTitle(names[i]);
        if (held) {
          batch.Add(std::move(files[i]), &v1, &v2);
        } else {
          batch.Add(dir / names[i], &v1, &v2);
        }
      }
      for (const TTagResults& stored : batch.Finish()) {
        results[held ? 1 : 0].push_back(Said(stored.v1) + ", " + Said(stored.v2));
      }
      // Both names show the last write, over the audio once.
      bytes[held ? 1 : 0] = ReadBytes(dir / "a.mp3");
      EXPECT_EQ(ReadBytes(dir / "b.mp3"), bytes[held ? 1 : 0]);
      TID3v1 v1;
      TID3v2 v2;
      const TTagResults loaded = LoadTags(dir / "a.mp3", &v1, &v2);
      EXPECT_TRUE(loaded.v1.Succeeded() && loaded.v2.Succeeded());
      EXPECT_EQ(v1.Title(), "b.mp3");
      EXPECT_EQ(v2.Title(), "b.mp3");
      const std::string& content = bytes[held ? 1 : 0];
      ASSERT_GE(content.size(), 4096 + kAudio.size() + 128);
      EXPECT_EQ(content.substr(4096, kAudio.size() + 3), kAudio + "TAG");
      EXPECT_EQ(content.size(), 4096 + kAudio.size() + 128);
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(bytes[1], bytes[0]);
  }
}

// A held file's write takes what the reading of its state found (its last 128 bytes, the old
// tag's year) instead of reading them again: old tags of every shape are written over as a write
// by name writes them, whichever versions are read and written.
TEST(TagFile, HeldFilesWithOldTagsAreWrittenAsByName) {
  const std::string v1Block = [] {
    TID3v1 v1;
    v1.SetTitle("Velho");
    return v1.Render();
  }();
  const std::string dated =
      Frame("TYER", Latin("2001")) + Frame("TDAT", Latin("1503")) + Frame("TIT2", Latin("Velho"));
  // The year comes last, and the tag's size ends two bytes before the year frame does.
  const std::string overrun =
      Frame("TDAT", Latin("1503")) + Frame("TIT2", Latin("Velho")) + Frame("TYER", Latin("2001"));
  const std::string picture = Frame("APIC", std::string("\0image/png\0\x03\0", 14) + std::string(9000, 'p'));
  struct {
    const char* name;
    std::string file;
  } const rows[] = {
      {"no tags", kAudio},
      {"version 1 only", kAudio + v1Block},
      {"version 2.3 with a date, and version 1", Tag(3, dated, 100) + kAudio + v1Block},
      {"a tag longer than the first read", Tag(3, dated + picture, 50) + kAudio + v1Block},
      {"version 2.4 with a recording time", Tag(4, Frame4("TDRC", Latin("2001-03-15")), 20) + kAudio},
      {"a tag that claims more than the file", Tag(3, dated, 5000) + "x"},
      {"a tag that runs into the version 1 block", Tag(3, dated, 100).substr(0, 40) + v1Block},
      {"a year frame that runs past the tag's end",
       std::string("ID3\x03\0\0", 6) + Syncsafe32(static_cast<std::uint32_t>(overrun.size() - 2)) + overrun +
           kAudio + v1Block},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string year : {"2001", "2024"}) {
      for (const int versions : {1, 2, 3}) {
        SCOPED_TRACE(year + " versions " + std::to_string(versions));
        TID3v1 v1;
        TID3v2 v2;
        v1.SetTitle("Novo");
        v1.SetYear(year);
        v2.SetTitle("Novo");
        v2.SetYear(year);
        const TID3v1* newV1 = (versions & 1) != 0 ? &v1 : nullptr;
        const TID3v2* newV2 = (versions & 2) != 0 ? &v2 : nullptr;
        TTempDir dir;
        WriteBytes(dir / "held.mp3", row.file);
        WriteBytes(dir / "named.mp3", row.file);
        THeldTagFile held;
        std::string block;
        TID3v2 old;
        held.Open(dir / "held.mp3", newV1 != nullptr ? &block : nullptr, newV2 != nullptr ? &old : nullptr);
        TTagStoreBatch batch;
        batch.Add(std::move(held), newV1, newV2);
        batch.Add(dir / "named.mp3", newV1, newV2);
        const std::vector<TTagResults> stored = batch.Finish();
        ASSERT_EQ(stored.size(), 2U);
        EXPECT_EQ(Said(stored[0].v1) + ", " + Said(stored[0].v2),
                  Said(stored[1].v1) + ", " + Said(stored[1].v2));
        EXPECT_EQ(ReadBytes(dir / "held.mp3"), ReadBytes(dir / "named.mp3"));
      }
    }
  }
}

// A name that does not lead to a regular file is never held, nor opened for writing: the batch
// answers for it as it does by name.
TEST(TagFile, HeldOpenRefusesWhatIsNotARegularFile) {
  struct {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* said;
  } const rows[] = {
      {"missing", [](const std::string&) {}, "NotFound 2"},
      {"folder", [](const std::string& p) { mkdir(p.c_str(), 0755); }, "Folder 0"},
      {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, "NotRegular 0"},
      {"link to a FIFO",
       [](const std::string& p) {
         mkfifo((p + ".fifo").c_str(), 0644);
         symlink((p + ".fifo").c_str(), p.c_str());
       },
       "NotRegular 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const std::string path = dir / "song.mp3";
    row.make(path);
    for (const bool listed : {false, true}) {
      THeldTagFile file;
      std::string block = "x";
      TID3v2 old;
      old.SetTitle("x");
      const TTagResults state = file.Open(path, &block, &old, listed);
      EXPECT_EQ(Said(state.v1), row.said);
      EXPECT_EQ(Said(state.v2), row.said);
      EXPECT_FALSE(file.Held());
      EXPECT_EQ(block, "");
      EXPECT_FALSE(old.Present());
      TID3v1 v1;
      TID3v2 v2;
      TTagStoreBatch batch;
      batch.Add(std::move(file), &v1, &v2);
      const std::vector<TTagResults> stored = batch.Finish();
      ASSERT_EQ(stored.size(), 1U);
      EXPECT_EQ(Said(stored[0].v1), row.said);
      EXPECT_EQ(Said(stored[0].v2), row.said);
    }
  }
}

namespace {

// A removal of the ID3v2 tag drops the tag's proven bytes (its header, frames and zero padding)
// and nothing else: the bytes after them stay first, whatever the tag's header declares; with the
// ID3v1 block cut in the same write. Where the end cannot be told, the file stays.
TEST(TagChanges, ARemovalDropsTheTagsProvenBytesOnly) {
  const std::string frames = Frame("TIT2", Latin("velho"));
  const std::string v1 = "TAG" + std::string(124, '\0') + "\xFF";
  const auto declaring = [&frames](std::uint32_t size, std::size_t padding) {
    return std::string("ID3\x03\0\0", 6) + Syncsafe32(size) + frames + std::string(padding, '\0');
  };
  struct TCase {
    const char* name;
    std::string file;
    bool withV1;
    std::string said;  // the result of the ID3v2 removal
    std::string after;
  };
  const std::vector<TCase> cases = {
      {"a sound tag", Tag(3, frames, 100) + kAudio, false, "Ok 0", kAudio},
      {"a sound tag and the ID3v1 block", Tag(3, frames, 100) + kAudio + v1, true, "Ok 0", kAudio},
      {"a size past the file",
       declaring(static_cast<std::uint32_t>(frames.size() + 50 + kAudio.size() + 9), 50) + kAudio, false,
       "Ok 0", kAudio},
      {"a size over junk", declaring(static_cast<std::uint32_t>(frames.size() + 80), 50) + "junk" + kAudio,
       false, "Ok 0", "junk" + kAudio},
      {"an end that cannot be told",
       std::string("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + frames + "APIC" + BigEndian32(1U << 30) +
           std::string(2, '\0') + kAudio,
       false, "Damaged 1", ""},
      {"no tag", kAudio + v1, true, "NoTag 0", kAudio},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const TStateHome state(dir / "state");
    const std::string path = dir / "song.mp3";
    WriteBytes(path, row.file);
    const TV1Change v1Change{nullptr, nullptr, true};
    const TV2Change v2Change{nullptr, nullptr, true};
    const TTagResults results = StoreTagChanges(path, row.withV1 ? &v1Change : nullptr, &v2Change);
    EXPECT_EQ(Said(results.v2), row.said);
    EXPECT_TRUE(ReadBytes(path) == (row.after.empty() ? row.file : row.after));
  }
}

// An edit of both tags over a file's blocks: the tag in place and the ID3v1 block's named field in
// one write, or both carried by the rebuilt file; an edit that changes nothing writes nothing.
TEST(TagChanges, BothTagsOfAnEditInOneWrite) {
  TFrameEdit edit;
  edit.Add({TFrameKey{"TIT2", false, {}, {}, -1}, TFrameValue::Text, "novo", {}, {}});
  TID3v1Edit v1Edit;
  v1Edit.SetTitle("novo");
  const TV1Change v1{nullptr, &v1Edit};
  const TV2Change v2{nullptr, &edit};
  const std::string block =
      "TAG" + std::string("velho") + std::string(25, ' ') + std::string(94, '\0') + "\x05";
  for (const std::size_t padding : {std::size_t{100}, std::size_t{0}}) {
    SCOPED_TRACE(padding);
    TTempDir dir;
    const TStateHome state(dir / "state");
    const std::string path = dir / "song.mp3";
    WriteBytes(path, Tag(3, Frame("TIT2", Latin("velho")) + Frame("TPE2", Latin("Banda")), padding) + kAudio +
                         block);
    const TTagResults results = StoreTagChanges(path, &v1, &v2);
    EXPECT_EQ(Said(results.v1), "Ok 0");
    EXPECT_EQ(Said(results.v2), "Ok 0");
    const std::string after = ReadBytes(path);
    std::string newBlock = block;
    newBlock.replace(3, 30, std::string("novo") + std::string(26, '\0'));
    EXPECT_TRUE(after.substr(after.size() - 128) == newBlock);
    EXPECT_NE(after.find(Frame("TIT2", Latin("novo")) + Frame("TPE2", Latin("Banda"))), std::string::npos);
    EXPECT_TRUE(after.substr(after.size() - 128 - kAudio.size(), kAudio.size()) == kAudio);
    const TTagResults again = StoreTagChanges(path, &v1, &v2);
    EXPECT_EQ(Said(again.v2), "Ok 0");
    EXPECT_TRUE(ReadBytes(path) == after);
  }
}

}  // namespace
