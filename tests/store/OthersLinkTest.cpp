// SPDX-License-Identifier: GPL-3.0-or-later
// Another user's symbolic link in a shared folder: no change of the store library writes what it
// leads to, also when a name is swapped for one between the reading of a file and its write; a
// user's own link is written through as the file itself would be, and stays a link.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/Rebuild.h"
#include "store/TagFile.h"
#include "support/FakeOwners.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kMe = 1000;
constexpr uid_t kOther = 2000;

// Both tags, the version 2 tag with room: a short title is written in place.
std::string Tagged() { return Tag2(Text23("TIT2", "Velho")) + AudioFrames(2) + V1Block("Velho", "", ""); }
// No tags: a version 2 write rebuilds the file.
std::string Untagged() { return AudioFrames(2); }

TID3v1 NewV1() {
  TID3v1 v1;
  v1.SetTitle("Novo");
  return v1;
}

TID3v2 NewV2() {
  TID3v2 v2;
  v2.SetTitle("Novo");
  return v2;
}

// A change of the file `path`, with the result it gives (of version 2 where it writes both).
using TChange = std::function<TTagResult(const std::string& path)>;

struct TChangeRow {
  const char* name;
  TChange change;
};

const std::vector<TChangeRow>& Changes() {
  static const std::vector<TChangeRow> rows = {
      {"StoreTags v1",
       [](const std::string& p) {
         const TID3v1 v1 = NewV1();
         return StoreTags(p, &v1, nullptr).v1;
       }},
      {"StoreTags v2",
       [](const std::string& p) {
         const TID3v2 v2 = NewV2();
         return StoreTags(p, nullptr, &v2).v2;
       }},
      {"StoreTags both, listed",
       [](const std::string& p) {
         const TID3v1 v1 = NewV1();
         const TID3v2 v2 = NewV2();
         return StoreTags(p, &v1, &v2, true).v2;
       }},
      {"StripV1Tag", [](const std::string& p) { return StripV1Tag(p); }},
      {"PutV1Block", [](const std::string& p) { return PutV1Block(p, NewV1().Render()); }},
      {"RemoveV2Tag", [](const std::string& p) { return RemoveV2Tag(p); }},
      {"batch, by name",
       [](const std::string& p) {
         const TID3v1 v1 = NewV1();
         const TID3v2 v2 = NewV2();
         TTagStoreBatch batch;
         batch.Add(p, &v1, &v2);
         return batch.Finish().front().v2;
       }},
      {"batch, held",
       [](const std::string& p) {
         std::string block;
         TID3v2 old;
         THeldTagFile held;
         held.Open(p, &block, &old);
         const TID3v1 v1 = NewV1();
         const TID3v2 v2 = NewV2();
         TTagStoreBatch batch;
         batch.Add(std::move(held), &v1, &v2);
         return batch.Finish().front().v2;
       }},
      {"CheckStoreTags", [](const std::string& p) { return CheckStoreTags(p, true, true).v2; }},
      {"CheckStripV1Tag", [](const std::string& p) { return CheckStripV1Tag(p); }},
  };
  return rows;
}

// "pasta" (another user's folder) holds the link "Fulano - X.mp3" to "alvo.mp3" outside it, and
// "copia.mp3", a regular file with the same bytes: what the change does to a file itself.
struct TSharedFolder {
  explicit TSharedFolder(const std::string& bytes, uid_t linkOwner) : owners(kMe) {
    fs::create_directory(dir / "pasta");
    WriteBytes(target, bytes);
    WriteBytes(copy, bytes);
    fs::create_symlink(target, link);
    owners.Own(dir / "pasta", kOther);
    owners.Own(link, linkOwner);
  }
  TTempDir dir;
  std::string target = dir / "alvo.mp3";
  std::string link = dir / "pasta/Fulano - X.mp3";
  std::string copy = dir / "pasta/copia.mp3";
  TFakeOwners owners;
};

class OthersLinkTest : public ::testing::Test {
 protected:
  TTempDir m_state;
  TStateHome m_home{m_state.Str()};
};

// Every change refuses another user's link (OthersLink) and leaves its target byte for byte; the
// user's own link gets what the file itself gets. The link stays a link to the same file.
TEST_F(OthersLinkTest, EveryChangeLeavesAnotherUsersLinkAndFollowsTheUsersOwn) {
  for (const auto& [contentName, bytes] : {std::pair{"tags with room", Tagged()}, {"no tags", Untagged()}}) {
    for (const TChangeRow& row : Changes()) {
      for (const uid_t linkOwner : {kOther, kMe}) {
        SCOPED_TRACE(std::string(contentName) + ", " + row.name + (linkOwner == kMe ? ", own link" : ""));
        TSharedFolder shared(bytes, linkOwner);
        const TTagResult result = row.change(shared.link);
        if (linkOwner == kOther) {
          EXPECT_EQ(result.status, TTagStatus::OthersLink);
          EXPECT_EQ(ReadBytes(shared.target), bytes);
        } else {
          const TTagResult itself = row.change(shared.copy);
          EXPECT_EQ(result.status, itself.status);
          EXPECT_EQ(result.error, itself.error);
          EXPECT_EQ(ReadBytes(shared.target), ReadBytes(shared.copy));
        }
        ASSERT_TRUE(fs::is_symlink(shared.link));
        EXPECT_EQ(fs::read_symlink(shared.link), shared.target);
      }
    }
  }
}

// A regular file read (held open, or seen by a listing) and then swapped for another user's link
// before its write: the write never reaches what the link leads to. A held file is written only
// through its own descriptor, and finds it changed (the swap took its name); its rebuild does not
// follow the link even to that very file under another name. A file opened by name at its write
// judges the link it finds there.
TEST_F(OthersLinkTest, ANameSwappedForALinkAfterItsReadingIsNotWrittenThrough) {
  struct {
    const char* name;
    bool held;
    bool roomForTags;
    bool sameFile;  // the link leads to the file read, by a name in another folder
    TTagStatus status;
    int error;
  } const rows[] = {
      {"held, in place", true, true, false, TTagStatus::WriteFailed, ESTALE},
      {"held, rebuilt", true, false, false, TTagStatus::WriteFailed, ESTALE},
      {"held, rebuilt, the link to the same file", true, false, true, TTagStatus::WriteFailed, ESTALE},
      {"listed, by name, in place", false, true, false, TTagStatus::OthersLink, 0},
      {"listed, by name, rebuilt", false, false, false, TTagStatus::OthersLink, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = row.roomForTags ? Tagged() : Untagged();
    TTempDir dir;
    TFakeOwners owners(kMe);
    fs::create_directory(dir / "pasta");
    const std::string name = dir / "pasta/a.mp3";
    const std::string target = dir / "alvo.mp3";
    const std::string kept = dir / "pasta/guardado.mp3";
    WriteBytes(name, bytes);
    if (row.sameFile) {
      fs::create_hard_link(name, target);
    } else {
      WriteBytes(target, bytes);
    }
    owners.Own(dir / "pasta", kOther);

    THeldTagFile held;
    if (row.held) {
      std::string block;
      TID3v2 old;
      const TTagResults state = held.Open(name, &block, &old);
      ASSERT_TRUE(held.Held());
      ASSERT_TRUE(state.v2.Succeeded());
    }
    fs::rename(name, kept);
    fs::create_symlink(target, name);
    owners.Own(name, kOther);

    const TID3v1 v1 = NewV1();
    const TID3v2 v2 = NewV2();
    TTagStoreBatch batch;
    if (row.held) {
      batch.Add(std::move(held), &v1, &v2);
    } else {
      batch.Add(name, &v1, &v2, true);
    }
    const TTagResults stored = batch.Finish().front();
    EXPECT_EQ(stored.v2.status, row.status);
    EXPECT_EQ(stored.v2.error, row.error);
    EXPECT_EQ(stored.v1.status, row.status);
    EXPECT_EQ(ReadBytes(target), bytes);
    EXPECT_EQ(ReadBytes(kept), bytes);
    EXPECT_TRUE(fs::is_symlink(name));
  }
}

// A rebuilt file waits for its flush while its folder is swapped for a link to another folder
// holding a file of the same name: the temporary file, its hidden name, the rename (or the copy
// into a hard-linked file) and the flush all stay in the folder the rebuild began in.
TEST_F(OthersLinkTest, ARebuildFinishesInTheFolderItBeganIn) {
  struct {
    const char* name;
    bool namedTemps;
    bool hardLinked;
  } const rows[] = {
      {"unnamed temporary file", false, false},
      {"named temporary file", true, false},
      {"hard-linked file, copied back", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RebuildSeam().namedTemps = row.namedTemps;
    TTempDir dir;
    fs::create_directory(dir / "pasta");
    fs::create_directory(dir / "outra");
    WriteBytes(dir / "pasta/a.mp3", Untagged());
    WriteBytes(dir / "outra/a.mp3", Untagged());
    if (row.hardLinked) {
      fs::create_hard_link(dir / "pasta/a.mp3", dir / "pasta/b.mp3");
    }
    const TID3v2 v2 = NewV2();
    TTagStoreBatch batch;
    batch.Add(dir / "pasta/a.mp3", nullptr, &v2);
    fs::rename(dir / "pasta", dir / "velha");
    fs::create_directory_symlink(dir / "outra", dir / "pasta");
    const std::vector<TTagResults> stored = batch.Finish();
    RebuildSeam() = TRebuildSeam();
    EXPECT_EQ(stored.front().v2.status, TTagStatus::Ok);
    EXPECT_EQ(ReadBytes(dir / "outra/a.mp3"), Untagged());
    TID3v2 now;
    ASSERT_TRUE(now.LoadTag(dir / "velha/a.mp3"));
    EXPECT_EQ(now.Title(), "Novo");
    if (row.hardLinked) {
      EXPECT_EQ(ReadBytes(dir / "velha/b.mp3"), ReadBytes(dir / "velha/a.mp3"));
    }
    const std::vector<std::string> expected =
        row.hardLinked ? std::vector<std::string>{"a.mp3", "b.mp3"} : std::vector<std::string>{"a.mp3"};
    for (const char* folder : {"velha", "outra"}) {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir / folder)) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, folder == std::string("velha") ? expected : std::vector<std::string>{"a.mp3"})
          << folder;
    }
  }
}

}  // namespace
