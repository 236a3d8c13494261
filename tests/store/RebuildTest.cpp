// SPDX-License-Identifier: GPL-3.0-or-later
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "store/InPlaceWrite.h"
#include "store/Rebuild.h"
#include "store/TagFile.h"
#include "support/ExfatMount.h"
#include "support/NoShifts.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

namespace {

namespace fs = std::filesystem;

// The seam as a test sets it, put back when the test ends.
class TSeam {
 public:
  TSeam() = default;
  ~TSeam() { RebuildSeam() = TRebuildSeam(); }
  TSeam(const TSeam&) = delete;
  TSeam& operator=(const TSeam&) = delete;
  TRebuildSeam& operator*() { return RebuildSeam(); }
  TRebuildSeam* operator->() { return &RebuildSeam(); }
};

// Audio that no tag write may change: bytes that differ from place to place.
std::string Audio(std::size_t size, int seed) {
  std::string audio(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    audio[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 17 + 7) % 251);
  }
  return audio;
}

std::size_t U(int i) { return static_cast<std::size_t>(i); }

std::string Name(int i) { return "Artista - Faixa " + std::to_string(i) + ".mp3"; }

// What a file holds: its original bytes, or the new title before those same bytes.
enum class TState { Old, New, Other };

TState StateOf(const std::string& path, const std::string& original, const std::string& title,
               bool withV1 = false) {
  std::string now = ReadBytes(path);
  if (now == original) {
    return TState::Old;
  }
  if (withV1) {
    // The new ID3v1 block follows the original bytes.
    TID3v1 v1;
    if (!v1.LoadTag(path) || v1.Title() != title || now.size() < 128) {
      return TState::Other;
    }
    now.resize(now.size() - 128);
  }
  TID3v2 tag;
  if (!tag.LoadTag(path) || tag.Title() != title || now.size() < original.size() ||
      now.substr(now.size() - original.size()) != original) {
    return TState::Other;
  }
  return TState::New;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Mp3Names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(Name(i));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t RecordCount(const std::string& stateHome) {
  const std::string records = stateHome + "/quarn-m3u/rebuilds";
  return fs::exists(records) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(records), {}))
                             : 0;
}

// A folder of untagged files, each rebuilt by a tag write.
std::vector<std::string> MakeFiles(const std::string& folder, int count, std::size_t size) {
  std::vector<std::string> originals;
  for (int i = 0; i < count; ++i) {
    originals.push_back(Audio(size, i));
    WriteBytes(folder + "/" + Name(i), originals.back());
  }
  return originals;
}

// Rebuilds every file of the folder in one batch.
// With `withV1`, an ID3v1 block of the same title too.
std::vector<TTagResults> RebuildAll(const std::string& folder, int count, const std::string& title,
                                    bool withV1 = false) {
  TID3v2 tag;
  tag.SetTitle(title);
  TID3v1 v1;
  v1.SetTitle(title);
  TTagStoreBatch batch;
  for (int i = 0; i < count; ++i) {
    batch.Add(folder + "/" + Name(i), withV1 ? &v1 : nullptr, &tag);
  }
  return batch.Finish();
}

// Runs `work` in a child process and waits for it; a fork test runs no assertion in the child.
template <typename TWork>
void InChild(TWork work) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
}

}  // namespace

// A failure at each step of a batch's end: every file is its old self or wholly new, the results
// say which, and neither a temporary file nor a record is left.
TEST(Rebuild, FailuresLeaveEachFileOldOrNew) {
  const TNoShifts rebuilt;
  struct TRow {
    const char* name;
    TRebuildStep step;
    int failing;  // the file that fails; -1 for all
    bool namedTemps;
    bool withV1 = false;  // both tags written: the original must not get its new ID3v1 block first
  };
  const TRow rows[] = {
      {"before the flush", TRebuildStep::BeforeFlush, -1, false},
      {"between the flush and the renames", TRebuildStep::AfterFlush, -1, false},
      {"between two renames", TRebuildStep::BeforeRename, 2, false},
      {"before the flush, named temporary files", TRebuildStep::BeforeFlush, -1, true},
      {"between the flush and the renames, named", TRebuildStep::AfterFlush, 3, true},
      {"between two renames, named", TRebuildStep::BeforeRename, 2, true},
      {"before the flush, both tags", TRebuildStep::BeforeFlush, -1, false, true},
      {"between two renames, both tags", TRebuildStep::BeforeRename, 2, false, true},
      {"between the flush and the renames, both tags, named", TRebuildStep::AfterFlush, 3, true, true},
  };
  constexpr int kFiles = 6;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const TStateHome state(dir / "state");
    const std::string music = dir / "music";
    fs::create_directory(music);
    const std::vector<std::string> originals = MakeFiles(music, kFiles, 3000);
    TSeam seam;
    seam->namedTemps = row.namedTemps;
    seam->fault = [&row](TRebuildStep step, std::size_t index) {
      return step == row.step && (row.failing < 0 || static_cast<int>(index) == row.failing) ? EIO : 0;
    };
    const std::vector<TTagResults> results = RebuildAll(music, kFiles, "Novo", row.withV1);
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
      SCOPED_TRACE(i);
      const bool fails = row.failing < 0 || row.failing == i;
      EXPECT_EQ(results[U(i)].v2.Succeeded(), !fails);
      if (row.withV1) {
        EXPECT_EQ(results[U(i)].v1.Succeeded(), !fails);
      }
      EXPECT_EQ(StateOf(music + "/" + Name(i), originals[U(i)], "Novo", row.withV1),
                fails ? TState::Old : TState::New);
      if (fails) {
        EXPECT_EQ(results[U(i)].v2.error, EIO);
      }
    }
    EXPECT_EQ(Names(music), Mp3Names(kFiles));
    EXPECT_EQ(RecordCount(dir / "state"), 0U);
  }
}

// A run that was killed with its temporary files named (a file system without unnamed files)
// leaves them hidden, under a record; the next run on that folder removes them, finishes nothing
// else, and keeps a user's own "name.mp3~".
TEST(Rebuild, NextRunRemovesWhatAKilledRunLeft) {
  const TNoShifts rebuilt;
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
    TTempDir dir;
    const TStateHome state(dir / "state");
    const std::string music = dir / "music";
    fs::create_directory(music);
    constexpr int kFiles = 5;
    const std::vector<std::string> originals = MakeFiles(music, kFiles, 3000);
    WriteBytes(music + "/" + Name(0) + "~", "backup of the user");
    InChild([&] {
      RebuildSeam().namedTemps = named;
      // Killed between the second and the third rename.
      RebuildSeam().fault = [](TRebuildStep step, std::size_t index) {
        if (step == TRebuildStep::BeforeRename && index == 2) {
          _exit(0);
        }
        return 0;
      };
      RebuildAll(music, kFiles, "Novo");
    });
    std::vector<std::string> expected = Mp3Names(kFiles);
    expected.push_back(Name(0) + "~");
    std::sort(expected.begin(), expected.end());
    if (named) {
      EXPECT_GT(Names(music).size(), expected.size());
      EXPECT_EQ(RecordCount(dir / "state"), 1U);
    }
    // Records another run was killed while writing: empty, and with its process id only.
    const pid_t dead = [] {
      const pid_t child = fork();
      if (child == 0) {
        _exit(0);
      }
      waitpid(child, nullptr, 0);
      return child;
    }();
    const std::string records = dir / "state/quarn-m3u/rebuilds";
    fs::create_directories(records);
    WriteBytes(records + "/rebuild-" + std::to_string(dead) + "-aaaaaa", "");
    WriteBytes(records + "/copy-" + std::to_string(dead) + "-bbbbbb", std::to_string(dead) + '\0' + music);
    RemoveRebuildLeftovers(music);
    EXPECT_EQ(Names(music), expected);
    EXPECT_EQ(RecordCount(dir / "state"), 0U);
    EXPECT_EQ(ReadBytes(music + "/" + Name(0) + "~"), "backup of the user");
    for (int i = 0; i < kFiles; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(StateOf(music + "/" + Name(i), originals[U(i)], "Novo"), i < 2 ? TState::New : TState::Old);
    }
  }
}

// A rebuilt file keeps its group where its owner may give it, its extended attributes and ACL,
// and its hard links (the other names see the new tag).
TEST(Rebuild, KeepsGroupAttributesAndLinks) {
  const TNoShifts rebuilt;
  TTempDir dir;
  const TStateHome state(dir / "state");
  const std::string music = dir / "music";
  fs::create_directory(music);
  chmod(music.c_str(), 0777);
  const std::vector<std::string> originals = MakeFiles(music, 3, 3000);
  const std::string grouped = music + "/" + Name(0);
  const std::string attributed = music + "/" + Name(1);
  const std::string linked = music + "/" + Name(2);
  const std::string otherName = dir / "other name.mp3";
  ASSERT_EQ(link(linked.c_str(), otherName.c_str()), 0);
  const bool xattrs = setxattr(attributed.c_str(), "user.quarn.test", "valor", 5, 0) == 0;
  // An ACL of user::rw-, user 1234 r--, group::r--, mask::r--, other::r--.
  const std::string acl = [] {
    std::string bytes("\x02\0\0\0", 4);
    const auto entry = [&bytes](unsigned tag, unsigned perm, unsigned id) {
      for (unsigned value : {tag, perm}) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>(value >> 8);
      }
      for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((id >> shift) & 0xFF);
      }
    };
    entry(0x01, 6, 0xFFFFFFFF);
    entry(0x02, 4, 1234);
    entry(0x04, 4, 0xFFFFFFFF);
    entry(0x10, 4, 0xFFFFFFFF);
    entry(0x20, 4, 0xFFFFFFFF);
    return bytes;
  }();
  const bool acls = setxattr(attributed.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  const bool root = geteuid() == 0;
  if (root) {
    chmod(dir.Str().c_str(), 0755);
    fs::create_directory(dir / "state");
    chmod((dir / "state").c_str(), 0777);
    // Owned by "nobody", group root, rebuilt by "nobody" whose own group is "nogroup" and who is
    // a member of root's group.
    for (const std::string& path : {grouped, attributed, linked}) {
      ASSERT_EQ(chown(path.c_str(), 65534, 0), 0);
    }
    const gid_t groups[] = {0};
    ASSERT_EQ(setgroups(1, groups), 0);
  }
  const auto modeBefore = fs::status(attributed).permissions();
  std::vector<TTagResults> results;
  {
    if (root) {
      setfsgid(65534);
      setfsuid(65534);
    }
    results = RebuildAll(music, 3, "Novo");
    if (root) {
      setfsuid(0);
      setfsgid(0);
    }
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(results[U(i)].v2.Succeeded()) << results[U(i)].v2.error;
    EXPECT_EQ(StateOf(music + "/" + Name(i), originals[U(i)], "Novo"), TState::New);
  }
  struct stat info {};
  if (root) {
    ASSERT_EQ(stat(grouped.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534U);
    EXPECT_EQ(info.st_gid, 0U);
  }
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(getxattr(attributed.c_str(), "user.quarn.test", value, sizeof value), 5);
    EXPECT_EQ(std::string(value), "valor");
  }
  if (acls) {
    std::string back(acl.size() + 16, '\0');
    const ssize_t got = getxattr(attributed.c_str(), "system.posix_acl_access", back.data(), back.size());
    ASSERT_GT(got, 0);
    back.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(back, acl);
  }
  EXPECT_EQ(fs::status(attributed).permissions(), modeBefore);
  ASSERT_EQ(stat(linked.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2U);
  EXPECT_EQ(ReadBytes(otherName), ReadBytes(linked));
  EXPECT_EQ(Names(music), Mp3Names(3));
  EXPECT_EQ(RecordCount(dir / "state"), 0U);
}

// A copy into a hard-linked file that a kill cut short is finished by the next run on the folder.
TEST(Rebuild, NextRunFinishesACopyIntoAHardLinkedFile) {
  const TNoShifts rebuilt;
  TTempDir dir;
  const TStateHome state(dir / "state");
  const std::string music = dir / "music";
  fs::create_directory(music);
  const std::vector<std::string> originals = MakeFiles(music, 1, 5000);
  const std::string path = music + "/" + Name(0);
  const std::string otherName = dir / "other name.mp3";
  ASSERT_EQ(link(path.c_str(), otherName.c_str()), 0);
  InChild([&] {
    RebuildSeam().fault = [&path](TRebuildStep step, std::size_t) {
      if (step == TRebuildStep::BeforeCopyBack) {
        WriteBytes(path, "half");  // the copy cut short: the file is neither old nor new
        _exit(0);
      }
      return 0;
    };
    RebuildAll(music, 1, "Novo");
  });
  ASSERT_EQ(ReadBytes(path), "half");
  RemoveRebuildLeftovers(music);
  EXPECT_EQ(StateOf(path, originals[0], "Novo"), TState::New);
  EXPECT_EQ(ReadBytes(otherName), ReadBytes(path));
  EXPECT_EQ(Names(music), Mp3Names(1));
  EXPECT_EQ(RecordCount(dir / "state"), 0U);
}

// A nearly full disk: every file fits when the files before it have replaced their originals, so
// every one is rebuilt; a file that cannot fit even alone fails with ENOSPC, and the others go on.
TEST(Rebuild, NearlyFullDiskRebuildsWhatFitsAlone) {
  TTempDir dir;
  const TStateHome state(dir / "state");
  const std::string music = dir / "music";
  fs::create_directory(music);
  const TTmpfsMount mount(music, "1m");
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  // 200 KB stay free: room for one copy of a small file at a time, never for the big one.
  constexpr int kFiles = 5;
  std::vector<std::string> originals = MakeFiles(music, kFiles, 100 * 1024);
  const std::string big = music + "/" + Name(kFiles);
  std::string bigBytes = Audio(fs::space(music).available - 200 * 1024, 99);
  WriteBytes(big, bigBytes);
  originals.push_back(bigBytes);
  const std::vector<TTagResults> results = RebuildAll(music, kFiles + 1, "Novo");
  for (int i = 0; i <= kFiles; ++i) {
    SCOPED_TRACE(i);
    const bool fits = i < kFiles;
    EXPECT_EQ(results[U(i)].v2.Succeeded(), fits);
    EXPECT_EQ(StateOf(music + "/" + Name(i), originals[U(i)], "Novo"), fits ? TState::New : TState::Old);
    if (!fits) {
      EXPECT_EQ(results[U(i)].v2.error, ENOSPC);
    }
  }
  EXPECT_EQ(Names(music), Mp3Names(kFiles + 1));
}

// A process rebuilding 200 files killed at random points: afterwards (and after the next run on
// the folder, which removes named leftovers) every file is old or new, with its audio intact, and
// no temporary file or record is left. On a tmpfs (unnamed temporary files) and on exFAT (named).
TEST(Rebuild, KilledAtRandomPointsLeavesOldOrNewFiles) {
  const TNoShifts rebuilt;
  TTempDir dir;
  const TStateHome state(dir / "state");
  const std::string tmpfsFolder = dir / "tmpfs";
  fs::create_directory(tmpfsFolder);
  const TTmpfsMount mount(tmpfsFolder, "16m");
  TExfatMount stick(dir);
  struct TPlace {
    const char* name;
    std::string folder;
    bool usable;
    std::string skip;
  };
  const TPlace places[] = {
      {"tmpfs", tmpfsFolder, mount.Mounted(), mount.SkipReason()},
      {"exFAT", stick.Folder(), stick.Mounted(), stick.SkipReason()},
  };
  constexpr int kFiles = 200;
  constexpr int kTrials = 20;
  std::mt19937 random(std::random_device{}());
  int placesRun = 0;
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    if (!place.usable) {
      std::cout << "[ SKIPPED  ] " << place.name << ": " << place.skip << "\n";
      continue;
    }
    ++placesRun;
    const std::vector<std::string> originals = MakeFiles(place.folder, kFiles, 2000);
    // One whole run tells how long a run takes here; the kills fall within that time.
    const auto start = std::chrono::steady_clock::now();
    InChild([&] { RebuildAll(place.folder, kFiles, "Inteiro"); });
    const auto whole = std::chrono::steady_clock::now() - start;
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole).count() + 1;
    for (int trial = 0; trial < kTrials; ++trial) {
      SCOPED_TRACE(trial);
      for (int i = 0; i < kFiles; ++i) {
        WriteBytes(place.folder + "/" + Name(i), originals[U(i)]);
      }
      const std::string title = "Faixa " + std::to_string(trial);
      const bool withV1 = trial % 2 == 1;  // both tags: the new ID3v1 block travels with the rebuild
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        RebuildAll(place.folder, kFiles, title, withV1);
        _exit(0);
      }
      usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, span)(random)));
      kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      RemoveRebuildLeftovers(place.folder);
      EXPECT_EQ(Names(place.folder), Mp3Names(kFiles));
      for (int i = 0; i < kFiles; ++i) {
        const TState now = StateOf(place.folder + "/" + Name(i), originals[U(i)], title, withV1);
        ASSERT_NE(now, TState::Other) << Name(i);
      }
    }
    EXPECT_EQ(RecordCount(dir / "state"), 0U);
  }
  if (placesRun == 0) {
    GTEST_SKIP() << "neither a tmpfs nor exFAT could be mounted here";
  }
}
