// SPDX-License-Identifier: GPL-3.0-or-later
// Tags that grow or go by whole blocks inserted at a file's start or cut from it: the audio's
// blocks stay, the file keeps its inode, and a kill at any step leaves each file old or new.

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/FileAccess.h"
#include "store/InPlaceWrite.h"
#include "store/PendingMarker.h"
#include "store/Rebuild.h"
#include "store/TagFile.h"
#include "store/TagRegion.h"
#include "support/StateHome.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Audio that differs from place to place, and a small version 2.3 tag before it.
std::string Song(int seed, std::size_t audioSize, bool tagged) {
  std::string audio(audioSize, '\0');
  for (std::size_t i = 0; i < audioSize; ++i) {
    audio[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 17 + 7) % 251 + 1);
  }
  if (!tagged) {
    return audio;
  }
  const std::string title = "velho " + std::to_string(seed);
  std::string frame = "TIT2";
  const std::size_t size = title.size() + 1;
  frame += {'\0', '\0', '\0', static_cast<char>(size), '\0', '\0', '\0'};
  frame += title;
  std::string tag("ID3\x03\x00\x00\x00\x00\x00", 9);
  tag += static_cast<char>(frame.size() + 20);
  return tag + frame + std::string(20, '\0') + audio;
}

std::string Name(int i) { return "Fulano - Faixa " + std::to_string(i) + ".mp3"; }

// The kind of file system of `folder`, for a test that needs one that inserts blocks.
bool Shifts(const std::string& folder) {
  struct statfs fs {};
  return statfs(folder.c_str(), &fs) == 0 && (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC);
}

bool IsTmpfs(const std::string& folder) {
  struct statfs fs {};
  return statfs(folder.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

std::size_t Entries(const std::string& folder) {
  return fs::exists(folder) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})) : 0;
}

// Writes both tags of every file in one batch.
void TagAll(const std::string& folder, int count) {
  TTagStoreBatch batch;
  for (int i = 0; i < count; ++i) {
    TID3v2 v2;
    v2.SetTitle("Título novo " + std::to_string(i) + std::string(300, 'x'));
    v2.SetArtist("Fulano");
    TID3v1 v1;
    v1.SetTitle("Novo " + std::to_string(i));
    batch.Add(folder + "/" + Name(i), &v1, &v2);
  }
  batch.Finish();
}

}  // namespace

// A kill at every step of a batch growing 200 tags (both tags of each file), then what the next
// command does first: each file is, byte for byte, as it was or as a run never killed leaves it,
// and neither a record nor a hidden file is left. On ext4 or XFS the tags grow by inserted blocks;
// on tmpfs (no such blocks) by the rebuild through temporary files.
TEST(Shift, AKillAtEveryStepOfAGrowingBatchLeavesEachFileOldOrNew) {
  constexpr int kFiles = 200;
  struct TPlace {
    const char* name;
    std::string base;
    bool shifts;
  };
  TTempDir home;
  // A killed process loses nothing a flush would keep: the hundreds of runs leave the disk alone.
  SkipFlushes() = true;
  const std::vector<TPlace> places = {{"the test folder (insert)", home.Str(), true},
                                      {"/dev/shm (copy)", "/dev/shm", false}};
  for (const TPlace& place : places) {
    SCOPED_TRACE(place.name);
    if (place.shifts && !Shifts(place.base)) {
      std::printf("ignorado: %s não é ext4 nem XFS\n", place.base.c_str());
      continue;
    }
    if (!place.shifts && !IsTmpfs(place.base)) {
      std::printf("ignorado: %s não é tmpfs\n", place.base.c_str());
      continue;
    }
    TTempDir dir(place.base);
    const TStateHome state(dir / "state");
    const std::string music = dir / "music";
    std::vector<std::string> old;
    std::vector<std::string> done;
    const auto setUp = [&]() {
      fs::remove_all(music);
      fs::remove_all(dir / "state");
      fs::create_directory(music);
      for (int i = 0; i < kFiles; ++i) {
        WriteBytes(music + "/" + Name(i), Song(i, 3000 + static_cast<std::size_t>(i % 7) * 600, i % 2 == 0));
      }
    };
    setUp();
    for (int i = 0; i < kFiles; ++i) {
      old.push_back(ReadBytes(music + "/" + Name(i)));
    }
    struct stat before {};
    ASSERT_EQ(stat((music + "/" + Name(0)).c_str(), &before), 0);
    TagAll(music, kFiles);
    for (int i = 0; i < kFiles; ++i) {
      const std::string& was = old[static_cast<std::size_t>(i)];
      done.push_back(ReadBytes(music + "/" + Name(i)));
      ASSERT_NE(done.back(), was);
      // The audio's bytes stay, behind the new tag.
      const std::size_t audio = 3000 + static_cast<std::size_t>(i % 7) * 600;
      ASSERT_EQ(done.back().compare(done.back().size() - 128 - audio, audio, was, was.size() - audio), 0);
    }
    struct stat after {};
    ASSERT_EQ(stat((music + "/" + Name(0)).c_str(), &after), 0);
    // Inserted blocks keep the file; a rebuild puts a new one under the name.
    EXPECT_EQ(after.st_ino == before.st_ino, place.shifts);
    long killPoints = 0;
    // Every step of the first files and of the flush and the record's end; between them every
    // fifth step (QUARN_KILL_SWEEP=1: every one, as bench/kill-sweep.sh runs it).
    const char* sweep = std::getenv("QUARN_KILL_SWEEP");
    const long stride = sweep != nullptr && std::string(sweep) == "1" ? 1 : 5;
    long lastStep = 0;
    for (long step = 1;; step += step < 48 ? 1 : stride) {
      SCOPED_TRACE(step);
      lastStep = step;
      setUp();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        SetKillPoint(step);
        TagAll(music, kFiles);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      const bool ranToItsEnd = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      // What the next command does before anything else.
      RecoverInPlaceWrites();
      RecoverRebuildRecords();
      for (int i = 0; i < kFiles; ++i) {
        const std::string now = ReadBytes(music + "/" + Name(i));
        if (now != old[static_cast<std::size_t>(i)] && now != done[static_cast<std::size_t>(i)]) {
          ADD_FAILURE() << Name(i) << " is neither old nor new";
          break;
        }
        if (ranToItsEnd) {
          EXPECT_EQ(now, done[static_cast<std::size_t>(i)]);
        }
      }
      EXPECT_EQ(Entries(music), static_cast<std::size_t>(kFiles)) << "a hidden file was left";
      EXPECT_EQ(Entries(dir / "state/quarn-m3u/escritas"), 0U) << "a record was left";
      EXPECT_EQ(Entries(dir / "state/quarn-m3u/rebuilds"), 0U) << "a record was left";
      if (ranToItsEnd || HasFailure()) {
        break;
      }
      ++killPoints;
      ASSERT_LT(step, 5000) << "the batch never ends";
    }
    std::printf("%s: %ld kill points of %ld steps\n", place.name, killPoints, lastStep);
    EXPECT_GE(lastStep, place.shifts ? 2 * kFiles : kFiles);
  }
  SkipFlushes() = false;
}

// Removals and undos that shrink a start: by cut blocks where the old tag's length allows, else by
// a rebuild; either way the file comes back byte for byte, and inserted blocks keep its inode,
// hard links and mode.
TEST(Shift, GrowingShrinkingAndRemovingGiveEveryByteBack) {
  TTempDir dir;
  if (!Shifts(dir.Str())) {
    GTEST_SKIP() << "a pasta de teste não é ext4 nem XFS";
  }
  const TStateHome state(dir / "state");
  const std::string music = dir / "music";
  fs::create_directory(music);
  struct TCase {
    const char* name;
    bool tagged;
    bool linked;
  };
  const std::vector<TCase> cases = {{"untagged, two names, read-only", false, true}, {"tagged", true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = music + "/" + c.name + ".mp3";
    const std::string original = Song(3, 9000, c.tagged);
    WriteBytes(path, original);
    const std::string second = music + "/second name.mp3";
    fs::remove(second);
    if (c.linked) {
      ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
      ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::string current;
    ASSERT_TRUE(LoadTagRegion(path, current, nullptr).v2.Succeeded());
    TID3v2 tag;
    tag.SetTitle(std::string(5000, 'T'));  // more than one block
    ASSERT_TRUE(StoreTags(path, nullptr, &tag).v2.Succeeded());
    struct stat grown {};
    ASSERT_EQ(stat(path.c_str(), &grown), 0);
    EXPECT_EQ(grown.st_ino, before.st_ino);
    EXPECT_EQ(grown.st_nlink, before.st_nlink);
    EXPECT_EQ(grown.st_mode & 0777, (before.st_mode & 0777) | S_IWUSR);
    EXPECT_EQ((grown.st_size - before.st_size) % grown.st_blksize, 0);
    if (c.linked) {
      EXPECT_EQ(ReadBytes(second), ReadBytes(path));
    }
    // The undo's way back: the old start in place of the new, by cut blocks.
    std::string now;
    ASSERT_TRUE(LoadTagRegion(path, now, nullptr).v2.Succeeded());
    ASSERT_TRUE(PutTagRegion(path, now, current, nullptr).Succeeded());
    EXPECT_EQ(ReadBytes(path), original);
    struct stat back {};
    ASSERT_EQ(stat(path.c_str(), &back), 0);
    EXPECT_EQ(back.st_ino, before.st_ino);
    // A removal of a tag of whole blocks cuts them: the audio alone stays.
    ASSERT_TRUE(StoreTags(path, nullptr, &tag).v2.Succeeded());
    ASSERT_TRUE(RemoveV2Tag(path).Succeeded());
    const std::string audio = c.tagged ? original.substr(original.size() - 9000) : original;
    EXPECT_EQ(ReadBytes(path), audio);
    // A tag whose length is no whole number of blocks is rebuilt (into a new file, but for one
    // with several names).
    ASSERT_EQ(stat(path.c_str(), &back), 0);
    EXPECT_EQ(back.st_ino == before.st_ino, !c.tagged || c.linked);
  }
  EXPECT_EQ(Entries(dir / "state/quarn-m3u/escritas"), 0U);
}

// The recovery at a command's start looks at the record folders only when the marker says a
// record may be there: after a batch that ended, none; after one killed past its record, the
// record is found and finished, and the marker goes with it.
TEST(PendingMarker, TheRecoveryLooksForRecordsOnlyWhileTheyMayBeThere) {
  TTempDir dir;
  const TStateHome state(dir / "state");
  const std::string song = dir / "song.mp3";
  const std::string old = Song(1, 5000, true);
  const auto batch = [&song](long killAt) {
    const pid_t child = fork();
    if (child == 0) {
      SetKillPoint(killAt);
      TID3v2 tag;
      tag.SetTitle("Novo");
      StoreTags(song, nullptr, &tag);
      std::exit(0);  // a normal end, as the program's: its marker goes
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  // A state folder of an earlier version may hold records without the marker: looked for once.
  EXPECT_TRUE(RecordsMayBePending());
  RecoverInPlaceWrites();
  RecoverRebuildRecords();
  EXPECT_FALSE(RecordsMayBePending());

  WriteBytes(song, old);
  ASSERT_TRUE(batch(0));
  const std::string done = ReadBytes(song);
  EXPECT_NE(done, old);
  EXPECT_FALSE(RecordsMayBePending()) << "a batch that ended left its marker";

  for (long step = 1;; ++step) {
    SCOPED_TRACE(step);
    WriteBytes(song, old);
    const bool ended = batch(step);
    if (ended) {
      break;
    }
    EXPECT_TRUE(RecordsMayBePending());
    RecoverInPlaceWrites();
    RecoverRebuildRecords();
    const std::string now = ReadBytes(song);
    EXPECT_TRUE(now == old || now == done);
    EXPECT_FALSE(RecordsMayBePending());
    ASSERT_LT(step, 100);
  }
}

// A record an earlier version of the program left (format 1, no marker beside it) is still found
// and finished by the first recovery.
TEST(PendingMarker, ARecordOfAnEarlierVersionIsFinished) {
  TTempDir dir;
  const TStateHome state(dir / "state");
  const std::string song = dir / "song.mp3";
  WriteBytes(song, "ID3velho" + std::string(200, 'a'));
  struct stat info {};
  ASSERT_EQ(stat(song.c_str(), &info), 0);
  const pid_t ended = fork();
  if (ended == 0) {
    _exit(0);
  }
  waitpid(ended, nullptr, 0);
  const std::string text = "quarn-m3u-escrita 1\narquivo " + std::to_string(song.size()) + " " + song + " " +
                           std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) +
                           " 208 208 1\n3 5 5\n" + "velhonovo!\nfim\n";
  fs::create_directories(InPlaceRecordFolder());
  WriteBytes(InPlaceRecordFolder() + "/" + std::to_string(ended) + "-abcdef.rec", text);
  RecoverInPlaceWrites();
  RecoverRebuildRecords();
  EXPECT_EQ(ReadBytes(song), "ID3novo!" + std::string(200, 'a'));
  EXPECT_EQ(Entries(InPlaceRecordFolder()), 0U);
  EXPECT_FALSE(RecordsMayBePending());
}
