// SPDX-License-Identifier: GPL-3.0-or-later
// editar-tag changes the frames it names and nothing else: every other frame of the tag stays byte
// for byte (converted only where the tag's version changes), an ID3v1 edit changes only the named
// field's bytes, and a command with a wrong word writes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/Mutagen.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string Syncsafe(std::size_t n) {
  return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
          static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
}

std::string Frame24(std::string_view id, std::string_view content) {
  return std::string(id) + Syncsafe(content.size()) + "\0\0"s + std::string(content);
}

std::string Frame22(std::string_view id, std::string_view content) {
  const std::size_t n = content.size();
  return std::string(id) + static_cast<char>(n >> 16) + static_cast<char>((n >> 8) & 0xFF) +
         static_cast<char>(n & 0xFF) + std::string(content);
}

// The frames of a version 2.3 tag at the start of `file`, each whole (header and content).
std::vector<std::string> Frames23(const std::string& file) {
  std::vector<std::string> frames;
  std::size_t at = 10;
  const std::size_t end = 10 + ((static_cast<std::size_t>(file[6]) & 0x7F) << 21 |
                                (static_cast<std::size_t>(file[7]) & 0x7F) << 14 |
                                (static_cast<std::size_t>(file[8]) & 0x7F) << 7 | (file[9] & 0x7F));
  while (at + 10 <= end && file[at] != '\0') {
    const std::size_t size =
        static_cast<unsigned char>(file[at + 4]) << 24 | static_cast<unsigned char>(file[at + 5]) << 16 |
        static_cast<unsigned char>(file[at + 6]) << 8 | static_cast<unsigned char>(file[at + 7]);
    frames.push_back(file.substr(at, 10 + size));
    at += 10 + size;
  }
  return frames;
}

// The frames but those of `id`.
std::vector<std::string> Without(std::vector<std::string> frames, std::string_view id) {
  frames.erase(std::remove_if(frames.begin(), frames.end(),
                              [id](const std::string& frame) { return frame.compare(0, 4, id) == 0; }),
               frames.end());
  return frames;
}

// The ids and sizes of frames, as a failure shows them.
std::string Ids(const std::vector<std::string>& frames) {
  std::string out;
  for (const std::string& frame : frames) {
    out += frame.substr(0, 4) + "(" + std::to_string(frame.size()) + ") ";
  }
  return out;
}

// What mutagen reads of a file's ID3v2 tag, one line per frame, sorted; lists of values joined by
// "/" as version 2.3 joins them, and a time from version 2.3's TYER, TDAT and TIME (which mutagen
// gives with seconds) as a version 2.4 TDRC without them reads.
const char* const kDump = R"PY(
import re, sys
from mutagen.id3 import ID3
lines = []
for line in ID3(sys.argv[1]).pprint().splitlines():
    line = line.replace(" / ", "/")
    if line.startswith("TDRC="):
        line = re.sub(r"( \d\d:\d\d):00$", r"\1", line)
    lines.append(line)
print("\n".join(sorted(lines)))
)PY";

std::string MutagenDump(const std::string& python, const std::string& path) {
  const TProcessResult run = RunProcess({python, "-c", kDump, path});
  return run.exitCode == 0 ? run.out : "mutagen failed: " + run.err;
}

std::string WithoutLines(const std::string& dump, std::string_view prefix) {
  std::string out;
  for (std::size_t start = 0; start < dump.size();) {
    const std::size_t end = std::min(dump.find('\n', start), dump.size());
    const std::string line = dump.substr(start, end - start);
    if (line.compare(0, prefix.size(), prefix) != 0) {
      out += line + "\n";
    }
    start = end + 1;
  }
  return out;
}

class TagEditCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", m_state.Str().c_str(), 1);
    unsetenv("QUARN_M3U_SEM_HISTORICO");
  }

  TTempDir m_state;
  TTempDir m_dir;
};

// Files as other programs write them, edited in the title only: every other frame of a version
// 2.3 tag stays byte for byte, in its order.
TEST_F(TagEditCliTest, AnEditOfTheTitleKeepsEveryOtherFrameByteForByte) {
  const std::string picture = Frame23("APIC", "\0image/png\0\x03\0"s + std::string(3000, '\x89'));
  struct TCase {
    const char* name;
    std::string frames;
  };
  const std::vector<TCase> cases = {
      {"a track with its total", Text23("TRCK", "3/11")},
      {"a track with a leading zero", Text23("TRCK", "03")},
      {"two performers in two frames", Text23("TPE1", "piman") + Text23("TPE1", "jzig")},
      {"two performers in one frame", Text23("TPE1", "piman/jzig")},
      {"a genre by its number", Text23("TCON", "(80)")},
      {"a genre by number and name", Text23("TCON", "(17)Rock")},
      {"a comment in language XXX", Frame23("COMM", "\0XXX\0sem idioma"s)},
      {"a comment in a blank language", Frame23("COMM", "\0   \0em branco"s)},
      {"a UTF-16 year and an odd link", Frame23("TYER", "\x01\xFF\xFE"s + "2\0000\0000\0001\0"s) +
                                            Frame23("WXXX", "\x01\xFF\xFE\0\0http://a"s)},
      {"a picture between the fields", Text23("TALB", "Disco") + picture + Text23("TCOM", "Autor")},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string path = m_dir / "Fulano - Canção.mp3";
    const std::string file = Tag2(Text23("TIT2", "Velho") + row.frames, 100) + AudioFrames(2);
    WriteBytes(path, file);
    const TCliRun run = Cli({"editar-tag", "--v2", path, "Titulo=Novo"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string after = ReadBytes(path);
    EXPECT_TRUE(Without(Frames23(after), "TIT2") == Without(Frames23(file), "TIT2")) << Ids(Frames23(after));
    EXPECT_EQ(after.substr(after.size() - AudioFrames(2).size()), AudioFrames(2));
  }
}

// Tags of versions 2.2 and 2.4 are written as version 2.3: mutagen reads every frame but the title
// as it read it before.
TEST_F(TagEditCliTest, AnEditOfAnOlderOrNewerTagConvertsTheRestAsMutagenReadsIt) {
  const std::string python = MutagenPython();
  if (python.empty()) {
    GTEST_SKIP() << "no Python with mutagen";
  }
  struct TCase {
    const char* name;
    std::string tag;
  };
  const auto tag24 = [](const std::string& frames) {
    return "ID3\x04\0\0"s + Syncsafe(frames.size() + 50) + frames + std::string(50, '\0');
  };
  const auto tag22 = [](const std::string& frames) {
    return "ID3\x02\0\0"s + Syncsafe(frames.size() + 50) + frames + std::string(50, '\0');
  };
  const std::vector<TCase> cases = {
      {"version 2.4", tag24(Frame24("TIT2", "\x03Velho") + Frame24("TPE1", "\x03piman\0jzig"s) +
                            Frame24("TRCK",
                                    "\x03"
                                    "3/11") +
                            Frame24("TCON", "\x03(80)") +
                            Frame24("TDRC",
                                    "\x03"
                                    "2001-05-06T10:20") +
                            Frame24("COMM", "\x03XXX\0coment\xC3\xA1rio"s) +
                            Frame24("TPE2",
                                    "\x03"
                                    "Banda"))},
      {"version 2.2", tag22(Frame22("TT2", "\0Velho"s) + Frame22("TP1", "\0piman/jzig"s) +
                            Frame22("TRK",
                                    "\0"
                                    "03"s) +
                            Frame22("TCO", "\0(17)Rock"s) + Frame22("COM", "\0   \0nota"s) +
                            Frame22("PIC", "\0PNG\x03\0"s + std::string(600, '\x89')))},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string path = m_dir / "Fulano - Canção.mp3";
    WriteBytes(path, row.tag + AudioFrames(2));
    const std::string before = MutagenDump(python, path);
    const TCliRun run = Cli({"editar-tag", "--v2", path, "Titulo=Novo"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string after = MutagenDump(python, path);
    EXPECT_EQ(WithoutLines(after, "TIT2="), WithoutLines(before, "TIT2="));
    EXPECT_NE(after.find("TIT2=Novo\n"), std::string::npos) << after;
  }
}

// An ID3v1 edit changes the bytes of the fields it names: what else the block holds (fields padded
// with blanks, as older programs wrote them, a byte past a field's zero, the genre) stays.
TEST_F(TagEditCliTest, AnID3v1EditChangesOnlyTheNamedFieldsBytes) {
  const auto blanks = [](std::string_view text, std::size_t width) {
    return std::string(text) + std::string(width - text.size(), ' ');
  };
  std::string block = "TAG" + blanks("Velho", 30) + blanks("Banda", 30) + blanks("Disco", 30) + "1999" +
                      blanks("um comentario", 30) + "\x50";
  block[70] = '\0';  // a zero among the album's blanks
  const std::string path = m_dir / "Fulano - Canção.mp3";
  const std::string file = AudioFrames(2) + block;
  WriteBytes(path, file);
  const TCliRun run = Cli({"editar-tag", "--v1", path, "Artista=Outra"});
  EXPECT_EQ(run.code, 0) << run.err;
  std::string expected = file;
  const std::size_t at = file.size() - 128 + 33;
  expected.replace(at, 30, Field("Outra", 30));
  EXPECT_EQ(ReadBytes(path), expected);
}

// A wrong word anywhere is found before any file is touched: exit 2, a reason, nothing written.
TEST_F(TagEditCliTest, WrongWordsWriteNothing) {
  const std::string first = m_dir / "a.mp3";
  const std::string second = m_dir / "b.mp3";
  const std::string file = Tag2(Text23("TIT2", "Velho"), 100) + AudioFrames(2) + V1Block("Velho", "", "");
  struct TCase {
    const char* name;
    std::vector<std::string> words;
    std::string reason;
  };
  const std::vector<TCase> cases = {
      {"an unknown field after a known one", {"--v2", first, second, "Titulo=x", "Foo=bar"}, "Foo"},
      {"a track that is not a number", {"--v2", first, "Faixa=dez"}, "Faixa: «dez» não é um número"},
      {"a year of five characters for ID3v1", {"--v1", first, "Ano=abcde"}, "Ano"},
      {"a year of two digits for ID3v1", {"--v1", first, "Ano=99"}, "Ano"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    WriteBytes(first, file);
    WriteBytes(second, file);
    std::vector<std::string> words = {"editar-tag"};
    words.insert(words.end(), row.words.begin(), row.words.end());
    const TCliRun run = Cli(words);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(row.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadBytes(first), file);
    EXPECT_EQ(ReadBytes(second), file);
  }
}

// --v1 --v2 writes both tags; each changed file is named on its line, then the summary.
TEST_F(TagEditCliTest, BothTagsAtOnceAndALinePerFile) {
  const std::string path = m_dir / "a.mp3";
  WriteBytes(path, Tag2(Text23("TIT2", "Velho"), 100) + AudioFrames(2) + V1Block("Velho", "", ""));
  const TCliRun run = Cli({"editar-tag", "--v1", "--v2", path, "Titulo=Novo"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find(path), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 arquivo alterado, 0 ignorados, 0 com erro"), std::string::npos) << run.out;
  const std::string after = ReadBytes(path);
  EXPECT_EQ(after.substr(after.size() - 125, 30), Field("Novo", 30));
  EXPECT_NE(after.find("TIT2\0\0\0\x05\0\0\0Novo"s), std::string::npos);
}

// remover-tag --v2 removes the ID3v2 tag: the audio comes first again, byte for byte.
TEST_F(TagEditCliTest, RemoverTagRemovesTheID3v2Tag) {
  const std::string path = m_dir / "a.mp3";
  const std::string v1 = V1Block("Velho", "", "");
  WriteBytes(path, Tag2(Text23("TIT2", "Velho"), 100) + AudioFrames(2) + v1);
  const TCliRun run = Cli({"remover-tag", "--v2", path});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadBytes(path), AudioFrames(2) + v1);
}

}  // namespace
