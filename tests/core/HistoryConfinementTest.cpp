// SPDX-License-Identifier: GPL-3.0-or-later
// A journal names files inside its batch's folder only. Its checksum has no key, so one written
// by hand passes it: the undo refuses such a journal whole, naming the entry, before it changes
// anything anywhere; one whose names stay inside is undone as any other.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "core/Undo.h"
#include "fsys/Paths.h"
#include "support/ForgedJournal.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

// The fields of a journal that name a file or a folder, each in a journal of its own.
enum class TField { OldName, NewName, Tag, MadeFolder, RemovedFolder };

// A list folder "music" (holding "A.MP3", a performer folder "Fulano" and the folders "a/b"), in
// a test folder that holds everything the names of a journal might reach.
struct THistory {
  TTempDir root;
  TStateHome home{root / "state"};
  std::string music = root / "music";

  THistory() {
    fs::create_directories(music + "/Fulano");
    fs::create_directories(music + "/a/b");
    WriteBytes(music + "/A.MP3", "a");
  }

  // Where `name` leads from the list's folder.
  std::string Reached(const std::string& name) const {
    return name.front() == '/' ? name : JoinPath(music, name);
  }

  // A journal whose `field` is `name`, written as the newest batch of the folder. The file it
  // names is made first where the undo would take something from it: a file without a tag (to
  // move in, or to get a tag block), an empty folder (to remove).
  void Forge(TField field, const std::string& name) {
    const std::string reached = Reached(name);
    struct stat st {};
    if (lstat(reached.c_str(), &st) != 0 && field != TField::OldName && field != TField::RemovedFolder) {
      fs::create_directories(fs::path(reached).parent_path());
      if (field == TField::MadeFolder) {
        fs::create_directory(reached);
      } else {
        WriteBytes(reached, "de fora");
      }
    }
    std::string body =
        "quarn-m3u-historico 2\nid 20261216T113000.123-4242-1\nquando 1765884600\n"
        "acao Forjado\npasta " +
        EscapeField(music) + "\n";
    // A rename names its file by device and inode: the undo moves only that very file.
    const auto renamed = [&body](const std::string& path, const std::string& before,
                                 const std::string& after) {
      struct stat file {};
      lstat(path.c_str(), &file);
      body += "renomear " + std::to_string(file.st_dev) + " " + std::to_string(file.st_ino) + " " +
              EscapeField(before) + " " + EscapeField(after) + "\n";
    };
    switch (field) {
      case TField::OldName:
        renamed(music + "/A.MP3", name, "A.MP3");  // the undo would move A.MP3 there
        break;
      case TField::NewName:
        renamed(reached, "y.mp3", name);  // the undo would move what is there in as y.mp3
        break;
      case TField::Tag: {
        // The batch took a tag away: the undo would put its 128 bytes back at the file's end.
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (const char c : V1Block("T", "A", "B")) {
          hex += digits[static_cast<unsigned char>(c) >> 4U];
          hex += digits[static_cast<unsigned char>(c) & 0xFU];
        }
        body += "tag " + EscapeField(name) + "\nv1 " + hex + " -\n";
        break;
      }
      case TField::MadeFolder:
        body += "pasta-nova " + EscapeField(name) + "\n";
        break;
      case TField::RemovedFolder:
        body += "pasta-removida " + EscapeField(name) + "\n";
        break;
    }
    fs::remove_all(JournalFolder());
    fs::create_directories(JournalFolder());
    WriteBytes(JournalFolder() + "/20261216T113000.123-4242-1.historico", SealedJournal(body));
  }

  // Everything in the test folder but the state folder: names, bytes, folders.
  std::map<std::string, std::string> Everything() const {
    std::map<std::string, std::string> files = Contents(root);
    std::erase_if(files, [](const auto& file) { return file.first.rfind("state", 0) == 0; });
    return files;
  }
};

const char* FieldName(TField field) {
  static const char* const names[] = {"renomear VELHO", "renomear NOVO", "tag", "pasta-nova",
                                      "pasta-removida"};
  return names[static_cast<int>(field)];
}

}  // namespace

TEST(HistoryConfinementTest, AJournalNamingAnythingOutsideItsFolderIsRefusedAndChangesNothing) {
  // "/x" stands for an absolute name: the file "x" beside the list's folder.
  const std::vector<std::string> outside = {"../x", "/x", ".", "..", "a//c", "Fulano/../../x", "Fulano/./y"};
  for (const TField field :
       {TField::OldName, TField::NewName, TField::Tag, TField::MadeFolder, TField::RemovedFolder}) {
    for (std::string name : outside) {
      THistory history;
      if (name == "/x") {
        name = history.root / "x";
      }
      SCOPED_TRACE(std::string(FieldName(field)) + " " + name);
      history.Forge(field, name);
      const auto before = history.Everything();
      for (const bool simulate : {true, false}) {
        const TUndoResult undo = UndoLastBatch(history.music, simulate, {});
        EXPECT_FALSE(undo.target.found);
        EXPECT_NE(undo.target.error.find("histórico inválido: a entrada «" + name + "» sai da pasta"),
                  std::string::npos)
            << undo.target.error;
        EXPECT_TRUE(undo.report.files.empty());
      }
      EXPECT_EQ(history.Everything(), before);
    }
  }
}

// The same journals written by hand, with names inside the folder: accepted and undone, so that
// the refusals above are the names' alone. A move one performer folder down is such a name.
TEST(HistoryConfinementTest, AJournalWhoseNamesStayInsideIsUndone) {
  struct TRow {
    TField field;
    const char* name;
    std::map<std::string, std::string> changed;  // what the undo leaves different in "music"
  };
  const std::string block = V1Block("T", "A", "B");
  const std::vector<TRow> rows = {
      {TField::OldName, "a.mp3", {{"music/A.MP3", ""}, {"music/a.mp3", "a"}}},
      {TField::NewName, "x.mp3", {{"music/x.mp3", ""}, {"music/y.mp3", "de fora"}}},
      {TField::NewName, "Fulano/y.mp3", {{"music/Fulano/y.mp3", ""}, {"music/y.mp3", "de fora"}}},
      {TField::Tag, "x.mp3", {{"music/x.mp3", "de fora" + block}}},
      {TField::Tag, "Sub/x.mp3", {{"music/Sub/x.mp3", "de fora" + block}}},
      {TField::MadeFolder, "vazia", {{"music/vazia", ""}}},
      {TField::MadeFolder, "Sub/vazia", {{"music/Sub/vazia", ""}}},
      {TField::RemovedFolder, "nova", {{"music/nova", "<pasta>"}}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(FieldName(row.field)) + " " + row.name);
    THistory history;
    history.Forge(row.field, row.name);
    auto expected = history.Everything();
    for (const auto& [name, bytes] : row.changed) {
      if (bytes.empty()) {
        expected.erase(name);
      } else {
        expected[name] = bytes;
      }
    }
    const TUndoResult undo = UndoLastBatch(history.music, false, {});
    ASSERT_TRUE(undo.target.found) << undo.target.error;
    EXPECT_EQ(history.Everything(), expected);
  }
}

// Every name of an entry is checked, alone and with the other: a move goes one performer folder
// down, under its own name, on one side of the rename only.
TEST(HistoryConfinementTest, EntryInsideFolderTakesOnlyNamesOfTheFolderAndMovesOneFolderDown) {
  struct TRow {
    const char* name;
    const char* newName;  // empty: a tag entry
    const char* outside;  // empty: inside
  };
  const TRow rows[] = {
      {"a.mp3", "", ""},
      {"a.mp3", "b.mp3", ""},
      {"a.mp3", "Fulano/a.mp3", ""},
      {"Fulano/a.mp3", "a.mp3", ""},
      {"Fulano/a.mp3", "", ""},
      {"A/B/a.mp3", "", ""},
      {"A/B/a.mp3", "A/B/b.mp3", ""},
      {"A/a.mp3", "A/Fulano/a.mp3", ""},
      {"A/Fulano/a.mp3", "A/a.mp3", ""},
      {"A/a.mp3", "B/a.mp3", "B/a.mp3"},
      {"A/a.mp3", "a.mp3", ""},
      {"A/a.mp3", "A/F/G/a.mp3", "A/F/G/a.mp3"},
      {"A/a.mp3", "AB/F/a.mp3", "AB/F/a.mp3"},
      {"A/a.mp3", "A/F/b.mp3", "A/F/b.mp3"},
      {"A//a.mp3", "", "A//a.mp3"},
      {"A/../a.mp3", "", "A/../a.mp3"},
      {"a.mp3", "Fulano/b.mp3", "Fulano/b.mp3"},
      {"Fulano/a.mp3", "Beltrano/a.mp3", "Beltrano/a.mp3"},
      {"a.mp3", "/a.mp3", "/a.mp3"},
      {"a.mp3", "../a.mp3", "../a.mp3"},
      {"a.mp3", "./a.mp3", "./a.mp3"},
      {"../a.mp3", "a.mp3", "../a.mp3"},
      {"a.mp3", "Fulano/", "Fulano/"},
      {"a.mp3", ".", "."},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " -> " + row.newName);
    TJournalEntry entry;
    entry.name = row.name;
    entry.newName = row.newName;
    std::string outside;
    EXPECT_EQ(EntryInsideFolder(entry, outside), std::string(row.outside).empty());
    EXPECT_EQ(outside, row.outside);
  }
  // No name at all, and a zero byte, which would end the name where the system reads it.
  for (const std::string& name : {std::string(), std::string("a.mp3\0/../x", 12)}) {
    TJournalEntry entry;
    entry.name = name;
    std::string outside = "?";
    EXPECT_FALSE(EntryInsideFolder(entry, outside));
    EXPECT_EQ(outside, name);
  }
}
