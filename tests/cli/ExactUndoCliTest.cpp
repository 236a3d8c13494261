// SPDX-License-Identifier: GPL-3.0-or-later
// desfazer after a tag batch gives every file back byte for byte, whatever the batch did to its
// tag's size and layout; a file changed since is undone when only the frames the batch keeps were
// changed (a picture, a described comment), and left when its fields were.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "id3/OwnedFrames.h"
#include "id3/TagImage.h"
#include "store/TagRegion.h"
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

// Writes `n` as four bytes of seven bits each, most significant first, so the top bit of every
// byte stays clear. For example, 300 = 2 * 128 + 44 gives 00 00 02 2C. Bits above the 28th are
// shifted out and lost.
std::string Syncsafe32(std::size_t n) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>(n & 0x7F);
    n >>= 7;
  }
  return out;
}

// Lays out a frame as its id, the syncsafe size of `content`, two zero flag bytes, then `content`.
// The size counts the content only, not the ten-byte header.
std::string Frame24(std::string_view id, std::string_view content) {
  return std::string(id) + Syncsafe32(content.size()) + std::string(2, '\0') + std::string(content);
}

// Lays out a three-letter frame with a plain 24-bit big-endian size and no flag bytes. For
// example, "TT2" with six bytes of content becomes "TT2" 00 00 06 and then the content.
std::string Frame22(std::string_view id, std::string_view content) {
  const std::size_t n = content.size();
  return std::string(id) + static_cast<char>(n >> 16) + static_cast<char>((n >> 8) & 0xFF) +
         static_cast<char>(n & 0xFF) + std::string(content);
}

// A picture of `size` bytes in a pattern of `seed`.
std::string Picture(std::size_t size, int seed) {
  // The 14-byte head has the text-encoding byte 0, the MIME type with its terminator, picture type
  // byte 3, and an empty description terminator. Pattern bytes follow the head.
  std::string picture = std::string("\0image/jpeg\0\x03\0", 14);
  // Pads until `size` is reached, so a `size` of 14 or less returns the head alone. Seed 1 gives
  // bytes 1, 14, 27, …, all taken mod 251, so pictures with different seeds differ byte by byte.
  for (std::size_t i = 0; picture.size() < size; ++i) {
    picture += static_cast<char>((i * 13 + static_cast<std::size_t>(seed)) % 251);
  }
  return picture;
}

// This is COMM content: encoding 0, language "eng", the description "iTunNORM" and its terminator,
// then 86 text bytes. The test's `change("iTunNORM")` flips the byte 40 past the marker, which
// lands inside this text.
std::string ITunNorm(char digit) {
  return std::string("\0eng", 4) + "iTunNORM" + '\0' + std::string(" 00000") + std::string(80, digit);
}

// An iTunes file: a picture, lyrics, a TXXX and the described comments iTunes writes.
std::string ITunesTag(std::size_t pictureSize) {
  // The 3000 lyrics bytes and the large picture leave room for the in-place flips at marker + 40.
  // The picture's size is what the history-size test measures against.
  return Tag2(Text23("TIT2", "Velho") + Frame23("APIC", Picture(pictureSize, 1)) +
                  Frame23("USLT", std::string("\0eng\0", 5) + std::string(3000, 'l')) +
                  Frame23("TXXX", std::string("\0chave\0valor", 12)) + Frame23("COMM", ITunNorm('1')) +
                  Frame23("COMM", std::string("\0eng\0", 5) + "nota"),
              1024);
}

// Each test gets its own history folder through XDG_STATE_HOME. QUARN_M3U_SEM_HISTORICO is
// removed, so its value is never inherited from the environment that runs the tests.
class ExactUndoCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", m_state.Str().c_str(), 1);
    unsetenv("QUARN_M3U_SEM_HISTORICO");
    fs::create_directory(m_folder);
  }
  std::string At(const std::string& name) const { return m_folder + "/" + name; }

  TTempDir m_state;
  TTempDir m_dir;
  // m_dir must stay declared before m_folder, because members initialise in declaration order and
  // this initializer reads m_dir. The folder's name is not ASCII, and Contents keys use it as
  // "música/…".
  std::string m_folder = m_dir / "música";
};

// One file of each kind of tag, named as salvar-tag reads names.
struct TFileCase {
  const char* name;
  std::string bytes;
};

// The bytes are rebuilt the same way on every call, so later loops can compare files against a
// fresh call instead of a stored copy.
std::vector<TFileCase> FileCases() {
  const std::string audio = AudioFrames(3);
  const std::string v1 = V1Block("Velho", "Banda", "Disco");
  return {
      {"Ana - v23 com folga.mp3", Tag2(Text23("TIT2", "Velho") + Text23("TPE1", "Outra"), 2048) + audio + v1},
      {"Ana - v24.mp3", Tag2(Frame24("TIT2", "\x03Velho t\xC3\xADtulo") +
                                 Frame24("TDRC",
                                         "\x03"
                                         "2001-05-06T10:20") +
                                 Frame24("COMM", std::string("\x03"
                                                             "eng\0",
                                                             5) +
                                                     std::string(300, 'c')) +
                                 Frame24("TXXX", std::string("\x03"
                                                             "chave\0valor",
                                                             12)),
                             200, 4) +
                            audio},
      {"Ana - v22.mp3",
       Tag2(Frame22("TT2", std::string("\0Velho", 6)) + Frame22("TP1", std::string("\0Outra", 6)) +
                Frame22("COM", std::string("\0eng\0nota", 9)) + Frame22("TXX", std::string("\0k\0v", 4)),
            100, 2) +
           audio + v1},
      {"Ana - sem tag.mp3", audio},
      {"Ana - itunes.mp3", ITunesTag(100000) + audio + v1},
      {"Ana - so v1.mp3", audio + v1},
      {"Ana - cresce.mp3", Tag2(Text23("TIT2", "V"), 0) + audio},
      {"Ana - no lugar.mp3", Tag2(Text23("TIT2", "Velho") + Text23("TALB", "Disco"), 4096) + audio + v1},
  };
}

TEST_F(ExactUndoCliTest, TagBatchesAreUndoneAndRedoneByteForByte) {
  struct TBatch {
    const char* what;
    std::vector<std::string> command;  // "PASTA" stands for the folder; editar-tag gets every file
  };
  const std::vector<TBatch> batches = {
      {"salvar-tag", {"salvar-tag", "PASTA"}},
      {"salvar-tag --v2", {"salvar-tag", "PASTA", "--v2"}},
      {"editar-tag --v2", {"editar-tag", "--v2", "Titulo=Outro título", "Faixa=7"}},
      {"editar-tag --v1", {"editar-tag", "--v1", "Titulo=Outro"}},
  };
  for (const TBatch& batch : batches) {
    SCOPED_TRACE(batch.what);
    // Each batch starts from the fixture bytes in an empty folder, untouched by the previous
    // batch's undo or redo.
    fs::remove_all(m_folder);
    fs::create_directory(m_folder);
    std::vector<std::string> files;
    for (const TFileCase& file : FileCases()) {
      WriteBytes(At(file.name), file.bytes);
      files.push_back(At(file.name));
    }
    const auto before = Contents(m_dir);
    std::vector<std::string> command;
    for (const std::string& word : batch.command) {
      if (word == "PASTA") {
        command.push_back(m_folder);
      } else if (word.find('=') != std::string::npos && command.back().find('=') == std::string::npos) {
        command.insert(command.end(), files.begin(), files.end());
        command.push_back(word);
      } else {
        command.push_back(word);
      }
    }
    const TCliRun changed = Cli(command);
    ASSERT_EQ(changed.code, 0) << changed.err;
    const auto after = Contents(m_dir);
    for (const TFileCase& file : FileCases()) {
      // The --v1 edit is not required to change every file, so only the other batches must have
      // altered each one.
      if (std::string(batch.what) != "editar-tag --v1") {
        EXPECT_NE(after.at("música/" + std::string(file.name)), file.bytes) << file.name;
      }
    }

    const TCliRun undone = Cli({"desfazer", m_folder});
    EXPECT_EQ(undone.code, 0) << undone.err;
    for (const TFileCase& file : FileCases()) {
      // Comparing to `true` keeps gtest from printing whole files on failure; it prints only the
      // bool.
      EXPECT_EQ(ReadBytes(At(file.name)) == file.bytes, true) << file.name;
    }
    // Comparing the whole tree also catches files the undo left behind or failed to recreate.
    EXPECT_EQ(Contents(m_dir), before);

    // Done again: the batch's bytes again.
    const TCliRun redone = Cli({"refazer", m_folder});
    EXPECT_EQ(redone.code, 0) << redone.err;
    EXPECT_EQ(Contents(m_dir), after);
  }
}

// After the batch, before the undo: a change of the user's, and what the undo does with it.
TEST_F(ExactUndoCliTest, ChangesSinceTheBatchKeepOrStopTheUndo) {
  // A byte of the frame whose content starts with `marker` changed, in place.
  const auto change = [](const std::string& marker) {
    // XOR with 0x55 changes one byte in place, so the file's size and frame layout stay the same.
    // The assertion fails the test if the marker is missing.
    return [marker](const std::string& path) {
      std::string bytes = ReadBytes(path);
      const std::size_t at = bytes.find(marker);
      ASSERT_NE(at, std::string::npos);
      bytes[at + marker.size() + 40] ^= 0x55;
      WriteBytes(path, bytes);
    };
  };
  struct TCase {
    const char* what;
    std::function<void(const std::string& path)> meddle;
    bool undone;
  };
  const std::vector<TCase> cases = {
      {"nothing", [](const std::string&) {}, true},
      {"the picture", change("image/jpeg"), true},
      {"a described comment", change("iTunNORM"), true},
      {"the lyrics", change(std::string("\0eng\0llll", 9)), true},
      {"the title",
       [](const std::string& path) {
         // The title is a field frame, so this is the only case where the undo must refuse.
         TID3v2 tag;
         LoadTags(path, nullptr, &tag);
         tag.SetTitle("Título do usuário");
         StoreTags(path, nullptr, &tag);
       },
       false},
  };
  const std::string name = "Ana - itunes.mp3";
  const std::string original = ITunesTag(100000) + AudioFrames(3) + V1Block("Velho", "Banda", "Disco");
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.what);
    fs::remove_all(m_folder);
    fs::create_directory(m_folder);
    WriteBytes(At(name), original);
    ASSERT_EQ(Cli({"salvar-tag", m_folder}).code, 0);
    row.meddle(At(name));
    const std::string meddled = ReadBytes(At(name));
    const TCliRun undone = Cli({"desfazer", m_folder});
    // A refused undo exits with 1, names the file, gives the reason "tags alteradas depois", and
    // leaves the user's bytes as they were.
    if (!row.undone) {
      EXPECT_EQ(undone.code, 1);
      EXPECT_NE(undone.err.find(name), std::string::npos) << undone.err;
      EXPECT_NE(undone.err.find("tags alteradas depois"), std::string::npos) << undone.err;
      EXPECT_EQ(ReadBytes(At(name)), meddled);
      continue;
    }
    EXPECT_EQ(undone.code, 0) << undone.err;
    const std::string now = ReadBytes(At(name));
    // The region checks are skipped only when the file, after batch and meddling, reads exactly as
    // the original.
    if (meddled == original) {
      continue;
    }
    // The fields' frames and the ID3v1 block as they were, the user's frames as they are.
    const auto region = [](const std::string& path) {
      std::string bytes;
      LoadTagRegion(path, bytes, nullptr);
      return SplitFieldFrames(bytes);
    };
    // The originals are written to disk because the splitter reads from a path.
    WriteBytes(At("antes.mp3"), original);
    WriteBytes(At("alterado.mp3"), meddled);
    EXPECT_EQ(region(At(name)).owned, region(At("antes.mp3")).owned);
    EXPECT_EQ(region(At(name)).others, region(At("alterado.mp3")).others);
    // The last 128 + 3 * 417 = 1379 bytes must match the original. The 128-byte ID3v1 block sits
    // at the very end of them.
    EXPECT_EQ(now.substr(now.size() - 128 - 3 * 417), original.substr(original.size() - 128 - 3 * 417));
  }
}

// What the history keeps of a file: the bytes its write replaces, its picture named, not held.
TEST_F(ExactUndoCliTest, TheHistoryOfAFileWithAPictureStaysSmall) {
  const int files = 40;
  for (int i = 0; i < files; ++i) {
    WriteBytes(At("Ana - Faixa " + std::to_string(i) + ".mp3"), ITunesTag(100000) + AudioFrames(1));
  }
  ASSERT_EQ(Cli({"salvar-tag", m_folder, "--v2"}).code, 0);
  const std::vector<std::string> journals = JournalFiles();
  ASSERT_EQ(journals.size(), 1U);
  // This is an average over the 40 files, so the journal's own overhead is included. Each file
  // carries a 100000-byte picture, yet the bound stays under 1024 bytes per entry.
  const std::size_t perEntry = ReadBytes(journals[0]).size() / files;
  // RecordProperty adds the figure to gtest's XML report.
  RecordProperty("bytes_per_entry", static_cast<int>(perEntry));
  EXPECT_LT(perEntry, 1024U);
}

}  // namespace
