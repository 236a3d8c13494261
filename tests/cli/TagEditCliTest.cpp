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

// Splits n into four bytes of seven bits each, high byte first, as ID3v2 writes sizes. For
// example, 300 = 2·128 + 44 gives bytes 0, 0, 2, 44. Values from 2^28 up lose their high bits.
std::string Syncsafe(std::size_t n) {
  return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
          static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
}

// Builds a version 2.4 frame: the four-byte id, the syncsafe content size, two zero flag bytes,
// then the content.
std::string Frame24(std::string_view id, std::string_view content) {
  return std::string(id) + Syncsafe(content.size()) + "\0\0"s + std::string(content);
}

// Builds a version 2.2 frame: a three-byte id and a plain three-byte big-endian size, with no flag
// bytes. A 600-byte content gives size bytes 0, 2, 88.
std::string Frame22(std::string_view id, std::string_view content) {
  const std::size_t n = content.size();
  return std::string(id) + static_cast<char>(n >> 16) + static_cast<char>((n >> 8) & 0xFF) +
         static_cast<char>(n & 0xFF) + std::string(content);
}

// A tag of version 2.2 or 2.4 holding `frames` and 50 bytes of padding.
std::string OtherVersion(char version, const std::string& frames) {
  // Writes the header "ID3", the major version byte (the number 2 or 4, not a digit), a zero
  // revision and zero flags. The syncsafe size that follows counts both the frames and the padding
  // after them.
  return "ID3"s + version + "\0\0"s + Syncsafe(frames.size() + 50) + frames + std::string(50, '\0');
}

// The frames of a version 2.3 tag at the start of `file`, each whole (header and content).
std::vector<std::string> Frames23(const std::string& file) {
  std::vector<std::string> frames;
  // Frames start right after the 10-byte tag header.
  std::size_t at = 10;
  // The tag size comes from header bytes 6 to 9, seven bits each. A size of 300 puts the end at
  // byte 310.
  const std::size_t end = 10 + ((static_cast<std::size_t>(file[6]) & 0x7F) << 21 |
                                (static_cast<std::size_t>(file[7]) & 0x7F) << 14 |
                                (static_cast<std::size_t>(file[8]) & 0x7F) << 7 | (file[9] & 0x7F));
  // Stops at the first zero byte, where padding begins, or when fewer than a frame header's 10
  // bytes remain before the end.
  while (at + 10 <= end && file[at] != '\0') {
    // Version 2.3 frame sizes are plain 32-bit big-endian, not syncsafe. Each byte is cast to
    // unsigned char so that high bytes cannot turn negative.
    const std::size_t size =
        static_cast<unsigned char>(file[at + 4]) << 24 | static_cast<unsigned char>(file[at + 5]) << 16 |
        static_cast<unsigned char>(file[at + 6]) << 8 | static_cast<unsigned char>(file[at + 7]);
    // Each entry keeps both header and content, so comparing entries compares whole frames byte
    // for byte, flags included.
    frames.push_back(file.substr(at, 10 + size));
    at += 10 + size;
  }
  return frames;
}

// The frames but those of `id`.
std::vector<std::string> Without(std::vector<std::string> frames, std::string_view id) {
  // Matches on the first four bytes, the frame id. The vector is taken by value, so the caller's
  // own vector is left as it was.
  frames.erase(std::remove_if(frames.begin(), frames.end(),
                              [id](const std::string& frame) { return frame.compare(0, 4, id) == 0; }),
               frames.end());
  return frames;
}

// The ids and sizes of frames, as a failure shows them.
std::string Ids(const std::vector<std::string>& frames) {
  std::string out;
  for (const std::string& frame : frames) {
    // A title frame with 6 content bytes shows as "TIT2(16) ", counting its 10-byte header.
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
  // Runs the given Python with the script as the -c program and the file path as its argument.
  const TProcessResult run = RunProcess({python, "-c", kDump, path});
  // On failure the text begins "mutagen failed:" followed by Python's error, which then shows in
  // the comparison that fails.
  return run.exitCode == 0 ? run.out : "mutagen failed: " + run.err;
}

std::string WithoutLines(const std::string& dump, std::string_view prefix) {
  std::string out;
  for (std::size_t start = 0; start < dump.size();) {
    // A last line without a newline ends at dump.size(), because find gives npos there.
    const std::size_t end = std::min(dump.find('\n', start), dump.size());
    const std::string line = dump.substr(start, end - start);
    // Keeps only the lines not starting with prefix, each given a trailing newline.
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
    // Points the state directory at a temporary folder, so the histories read by desfazer and
    // refazer belong to this test alone.
    setenv("XDG_STATE_HOME", m_state.Str().c_str(), 1);
    // Removed so that a setting in the environment running the tests cannot change what these runs
    // do.
    unsetenv("QUARN_M3U_SEM_HISTORICO");
  }

  TTempDir m_state;
  TTempDir m_dir;
};

// Files as other programs write them, edited in the title only: every other frame of a version
// 2.3 tag stays byte for byte, in its order.
TEST_F(TagEditCliTest, AnEditOfTheTitleKeepsEveryOtherFrameByteForByte) {
  // A picture frame with 3000 bytes of image data, placed between text frames in one case.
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
    // Every case uses the same path; WriteBytes replaces the previous case's file.
    const std::string path = m_dir / "Fulano - Canção.mp3";
    // The title comes first, then the frames under test, then two audio frames.
    const std::string file = Tag2(Text23("TIT2", "Velho") + row.frames, 100) + AudioFrames(2);
    WriteBytes(path, file);
    const TCliRun run = Cli({"editar-tag", "--v2", path, "Titulo=Novo"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string after = ReadBytes(path);
    // Comparing vectors checks frame order as well. On failure the ids and sizes of the edited tag
    // are shown.
    EXPECT_TRUE(Without(Frames23(after), "TIT2") == Without(Frames23(file), "TIT2")) << Ids(Frames23(after));
    // The audio at the end of the file stays unchanged.
    EXPECT_EQ(after.substr(after.size() - AudioFrames(2).size()), AudioFrames(2));
  }
}

// Tags of versions 2.2 and 2.4 are written as version 2.3: mutagen reads every frame but the title
// as it read it before.
TEST_F(TagEditCliTest, AnEditOfAnOlderOrNewerTagConvertsTheRestAsMutagenReadsIt) {
  const std::string python = MutagenPython();
  // Without a Python that has mutagen, the test is skipped rather than failed.
  if (python.empty()) {
    GTEST_SKIP() << "no Python with mutagen";
  }
  struct TCase {
    const char* name;
    std::string tag;
  };
  const auto tag24 = [](const std::string& frames) { return OtherVersion(4, frames); };
  const auto tag22 = [](const std::string& frames) { return OtherVersion(2, frames); };
  // Each text frame starts with an encoding byte. The 2.4 tag uses 3 (UTF-8) and splits its two
  // performers with a zero byte. The 2.2 tag uses 0 and joins them with "/".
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
    // Mutagen's reading of the untouched file is the reference the edited file is held to.
    const std::string before = MutagenDump(python, path);
    const TCliRun run = Cli({"editar-tag", "--v2", path, "Titulo=Novo"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string after = MutagenDump(python, path);
    // Every line except the title must read the same after the tag is written as version 2.3.
    EXPECT_EQ(WithoutLines(after, "TIT2="), WithoutLines(before, "TIT2="));
    EXPECT_NE(after.find("TIT2=Novo\n"), std::string::npos) << after;
  }
}

// An ID3v1 edit changes the bytes of the fields it names: what else the block holds (fields padded
// with blanks, as older programs wrote them, a byte past a field's zero, the genre) stays.
TEST_F(TagEditCliTest, AnID3v1EditChangesOnlyTheNamedFieldsBytes) {
  // Pads text with blanks up to width; text must not be longer than width.
  const auto blanks = [](std::string_view text, std::size_t width) {
    return std::string(text) + std::string(width - text.size(), ' ');
  };
  // 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, laid out as "TAG", title, artist, album, year,
  // comment and genre.
  std::string block = "TAG" + blanks("Velho", 30) + blanks("Banda", 30) + blanks("Disco", 30) + "1999" +
                      blanks("um comentario", 30) + "\x50";
  // The album starts at byte 63 (3 + 30 + 30), so byte 70 falls just past the five letters of
  // "Disco", among the blanks.
  block[70] = '\0';  // a zero among the album's blanks
  const std::string path = m_dir / "Fulano - Canção.mp3";
  const std::string file = AudioFrames(2) + block;
  WriteBytes(path, file);
  const TCliRun run = Cli({"editar-tag", "--v1", path, "Artista=Outra"});
  EXPECT_EQ(run.code, 0) << run.err;
  std::string expected = file;
  // The block is the last 128 bytes of the file. The artist starts 33 bytes in, after "TAG" and
  // the 30-byte title.
  const std::size_t at = file.size() - 128 + 33;
  expected.replace(at, 30, Field("Outra", 30));
  // The whole file must match, so the zero in the album, the year, the comment and the genre all
  // stay as they were.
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
      {"a year of five digits for ID3v2", {"--v2", first, "TYER=19999"}, "TYER: «19999» não é um ano"},
      {"a track past ID3v1's byte", {"--v1", "--v2", first, "Faixa=300"}, "fora do intervalo (0 a 255)"},
      {"a track past 16 bits", {"--v2", first, "Faixa=70000"}, "fora do intervalo"},
      {"a number frame that is none", {"--v2", first, "TBPM=rápido"}, "TBPM: «rápido» não é um número"},
      {"a genre code past a byte", {"--v1", first, "CodigoGenero=256"}, "CodigoGenero"},
      {"a field the tag has not", {"--v1", first, "Compositor=Eu"}, "Compositor é da tag v2"},
      {"a frame for ID3v1", {"--v1", first, "TPE2=x"}, "TPE2 é da tag v2"},
      {"an unknown text frame", {"--v2", first, "TXYZ=1"}, "quadro desconhecido: TXYZ"},
      {"an unknown frame removed", {"--v2", first, "Ano1="}, "quadro desconhecido: Ano1"},
      {"a frame that can only be removed",
       {"--v2", first, "PRIV=x"},
       "PRIV: este quadro só pode ser removido"},
      {"a user text without its description", {"--v2", first, "TXXX=1"}, "TXXX:descrição=valor"},
      {"a description on a frame without one", {"--v2", first, "TIT2:x=1"}, "só TXXX, WXXX e COMM"},
      {"a picture by its id", {"--v2", first, "APIC=x"}, "--capa"},
      {"a file after the fields", {"--v2", first, "Titulo=x", second}, "vêm só campos"},
      {"no version", {first, "Titulo=x"}, "--v1, --v2"},
      {"a cover without --v2", {"--v1", first, "--capa", first}, "use --v2"},
      {"a cover that is no picture", {"--v2", first, "--capa", first}, "não é uma imagem JPEG nem PNG"},
      {"a cover that is not there", {"--v2", first, "--capa", "nada.png"}, "arquivo não encontrado"},
      {"a cover set and removed", {"--v2", first, "--capa", first, "--remover-capa"}, "não vão juntas"},
      {"no field", {"--v2", first}, "ao menos um CAMPO=VALOR"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Both files are rewritten for every case, so a write left by one case cannot carry into the
    // next.
    WriteBytes(first, file);
    WriteBytes(second, file);
    std::vector<std::string> words = {"editar-tag"};
    words.insert(words.end(), row.words.begin(), row.words.end());
    const TCliRun run = Cli(words);
    // Every case must exit 2, print nothing on standard output and leave both files unchanged.
    // This holds even where the wrong word follows a valid field or a second file.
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
  // The ID3v1 title sits 3 bytes into the last 128 bytes, which is 125 bytes from the end.
  EXPECT_EQ(after.substr(after.size() - 125, 30), Field("Novo", 30));
  // Expects a TIT2 frame of size 5 (the encoding byte 0 plus "Novo") with zero flags.
  EXPECT_NE(after.find("TIT2\0\0\0\x05\0\0\0Novo"s), std::string::npos);
}

// remover-tag --v2 removes the ID3v2 tag: the audio comes first again, byte for byte.
TEST_F(TagEditCliTest, RemoverTagRemovesTheID3v2Tag) {
  const std::string path = m_dir / "a.mp3";
  const std::string v1 = V1Block("Velho", "", "");
  WriteBytes(path, Tag2(Text23("TIT2", "Velho"), 100) + AudioFrames(2) + v1);
  const TCliRun run = Cli({"remover-tag", "--v2", path});
  EXPECT_EQ(run.code, 0) << run.err;
  // Only the ID3v2 tag goes; the audio and the ID3v1 block at the end stay byte for byte.
  EXPECT_EQ(ReadBytes(path), AudioFrames(2) + v1);
}

// Each kind of frame an edit names, set, changed and removed in turn, as mutagen reads it back;
// the frames around it stay byte for byte all along.
TEST_F(TagEditCliTest, EachFrameKindIsSetChangedAndRemovedAsMutagenReadsIt) {
  const std::string python = MutagenPython();
  if (python.empty()) {
    GTEST_SKIP() << "no Python with mutagen";
  }
  const std::string png = m_dir / "capa.png";
  const std::string jpeg = m_dir / "capa.jpg";
  // The 8 signature bytes plus 700 make the 708 bytes mutagen reports below. The JPEG is likewise
  // 4 + 900 = 904 bytes.
  WriteBytes(png, "\x89PNG\r\n\x1A\n"s + std::string(700, 'p'));
  WriteBytes(jpeg, "\xFF\xD8\xFF\xE0"s + std::string(900, 'j'));
  struct TCase {
    const char* name;
    std::vector<std::string> set;
    std::string setLine;  // what mutagen shows afterwards
    std::vector<std::string> change;
    std::string changeLine;
    std::vector<std::string> remove;
    std::string gone;  // no line begins so afterwards
  };
  const std::vector<TCase> cases = {
      {"title", {"Titulo=Um"}, "TIT2=Um", {"Titulo=Dois"}, "TIT2=Dois", {"Titulo="}, "TIT2="},
      {"track and total", {"Faixa=3/12"}, "TRCK=3/12", {"Faixa=5"}, "TRCK=5/12", {"Faixa="}, "TRCK="},
      {"year", {"Ano=1999"}, "TDRC=1999", {"Ano=2001"}, "TDRC=2001", {"Ano="}, "TDRC="},
      {"genre", {"Genero=Samba"}, "TCON=Samba", {"Gênero=Rock"}, "TCON=Rock", {"Genero="}, "TCON="},
      {"comment",
       {"Comentario=um"},
       "COMM==eng=um",
       {"Comentário=dois"},
       "COMM==eng=dois",
       {"Comentario="},
       "COMM==eng"},
      {"link",
       {"Link=http://a"},
       "WXXX=http://a",
       {"Endereco=http://b"},
       "WXXX=http://b",
       {"Link="},
       "WXXX="},
      {"performers", {"Artista=A/B"}, "TPE1=A/B", {"Interprete=C"}, "TPE1=C", {"Artista="}, "TPE1="},
      {"a text frame by its id",
       {"TPE2=Banda"},
       "TPE2=Banda",
       {"tpe2=Outra"},
       "TPE2=Outra",
       {"TPE2="},
       "TPE2="},
      {"a number frame by its id", {"TPOS=1/2"}, "TPOS=1/2", {"TPOS=2"}, "TPOS=2/2", {"TPOS="}, "TPOS="},
      {"a text outside ISO-8859-1",
       {"TIT3=Ωmega"},
       "TIT3=Ωmega",
       {"TIT3=Ωmega 2"},
       "TIT3=Ωmega 2",
       {"TIT3="},
       "TIT3="},
      {"a user text",
       {"TXXX:Humor=Feliz"},
       "TXXX=Humor=Feliz",
       {"TXXX:Humor=Triste"},
       "TXXX=Humor=Triste",
       {"TXXX:Humor="},
       "TXXX="},
      {"a described comment",
       {"COMM:nota:por=um"},
       "COMM=nota=por=um",
       {"COMM:nota=dois"},
       "COMM=nota=por=dois",
       {"COMM:nota="},
       "COMM=nota"},
      {"a user link",
       {"WXXX:site=http://a"},
       "WXXX=http://a",
       {"WXXX:site=http://b"},
       "WXXX=http://b",
       {"WXXX:site="},
       "WXXX="},
      {"an address frame",
       {"WOAR=http://a"},
       "WOAR=http://a",
       {"WOAR=http://b"},
       "WOAR=http://b",
       {"WOAR="},
       "WOAR="},
      {"the front cover",
       {"--capa", png},
       "APIC=cover front,  (image/png, 708 bytes)",
       {"--capa", jpeg},
       "APIC=cover front,  (image/jpeg, 904 bytes)",
       {"--remover-capa"},
       "APIC=cover front"},
  };
  // Frames that stay: an album, a back cover, a comment in a language of its own.
  const std::string kept = Text23("TALB", "Disco") +
                           Frame23("APIC", "\0image/jpeg\0\x04verso\0"s + std::string(800, 'v')) +
                           Frame23("COMM", "\0XXXoutro\0fica"s);
  // Each case starts from the kept frames alone, then sets, changes and removes its own frame in
  // three runs.
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string path = m_dir / "Fulano - Canção.mp3";
    WriteBytes(path, Tag2(kept, 50) + AudioFrames(2));
    // Runs one editar-tag and requires exit 0 with one changed file. It then checks the kept
    // frames and returns mutagen's reading of the result.
    const auto step = [&](const std::vector<std::string>& words) {
      std::vector<std::string> command = {"editar-tag", "--v2", path};
      command.insert(command.end(), words.begin(), words.end());
      const TCliRun run = Cli(command);
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_NE(run.out.find("1 arquivo alterado"), std::string::npos) << run.out;
      const std::vector<std::string> frames = Frames23(ReadBytes(path));
      // Tag2 wraps kept so that Frames23 can split it into frames. Each one must still appear
      // whole somewhere in the edited tag, in any position.
      for (const std::string& frame : Frames23(Tag2(kept, 0))) {
        EXPECT_NE(std::find(frames.begin(), frames.end(), frame), frames.end()) << frame.substr(0, 4);
      }
      return MutagenDump(python, path);
    };
    const std::string set = step(row.set);
    EXPECT_NE(set.find(row.setLine + "\n"), std::string::npos) << set;
    const std::string changed = step(row.change);
    EXPECT_NE(changed.find(row.changeLine + "\n"), std::string::npos) << changed;
    const std::string removed = step(row.remove);
    // Visits the start of each line; a line beginning with row.gone would mean the removed frame
    // is still there.
    for (std::size_t start = 0; start < removed.size(); start = removed.find('\n', start) + 1) {
      EXPECT_NE(removed.compare(start, row.gone.size(), row.gone), 0) << removed;
      // When the last line has no newline, find gives npos, and npos + 1 would wrap to 0 and
      // restart the loop, so the loop breaks here.
      if (removed.find('\n', start) == std::string::npos) {
        break;
      }
    }
  }
}

// --capa sets the front cover from a JPEG or PNG file, mostrar-tag --extrair-capa writes every
// picture to a file of its own byte for byte, never over a file that exists.
TEST_F(TagEditCliTest, APictureIsSetAndExtractedByteForByte) {
  // 8 + 5000 + 3 = 5011 bytes, the size the outputs below report for the front cover.
  const std::string cover = "\x89PNG\r\n\x1A\n"s + std::string(5000, '\x01') + "fim";
  // 4 + 3000 = 3004 bytes, the back cover's reported size.
  const std::string back = "\xFF\xD8\xFF\xE1"s + std::string(3000, '\x02');
  WriteBytes(m_dir / "capa.png", cover);
  WriteBytes(m_dir / "capa.gif", "GIF89a"s + std::string(100, '\x03'));
  const std::string path = m_dir / "Fulano - Canção.mp3";
  const std::string file =
      Tag2(Text23("TIT2", "T") + Frame23("APIC", "\0image/jpeg\0\x04verso\0"s + back), 100) + AudioFrames(2);
  WriteBytes(path, file);

  // A GIF is refused before anything is written: exit 2, and the file stays byte for byte as
  // before.
  const TCliRun refused = Cli({"editar-tag", "--v2", path, "--capa", m_dir / "capa.gif"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("não é uma imagem JPEG nem PNG"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadBytes(path), file);

  const TCliRun set = Cli({"editar-tag", "--v2", path, "--capa", m_dir / "capa.png"});
  EXPECT_EQ(set.code, 0) << set.err;
  // The front cover had no value before the edit, which shows as «».
  EXPECT_NE(set.out.find("Capa «» -> «image/png, 5011 bytes»"), std::string::npos) << set.out;

  const std::string pictures = m_dir / "imagens";
  fs::create_directory(pictures);
  const TCliRun shown = Cli({"mostrar-tag", path, "--extrair-capa", pictures});
  EXPECT_EQ(shown.code, 0) << shown.err;
  // Both pictures are listed, the back cover first.
  EXPECT_NE(shown.out.find("  Quadro APIC (verso): capa (verso), image/jpeg, 3004 bytes\n"
                           "  Quadro APIC: capa (frente), image/png, 5011 bytes\n"),
            std::string::npos)
      << shown.out;
  // Each extracted file is named after the song, plus " - capa" or " - verso" and the extension of
  // the image type.
  EXPECT_TRUE(ReadBytes(pictures + "/Fulano - Canção - capa.png") == cover);
  EXPECT_TRUE(ReadBytes(pictures + "/Fulano - Canção - verso.jpg") == back);

  // Again: the files are there, and stay.
  WriteBytes(pictures + "/Fulano - Canção - capa.png", "meu");
  const TCliRun again = Cli({"mostrar-tag", path, "--extrair-capa", pictures});
  // The second extraction meets the existing file, so it exits 1, says "já existe" and leaves the
  // bytes written there.
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("capa.png: já existe"), std::string::npos) << again.err;
  EXPECT_EQ(ReadBytes(pictures + "/Fulano - Canção - capa.png"), "meu");

  const TCliRun removed = Cli({"editar-tag", "--v2", path, "--remover-capa"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  // The back cover and every other frame as they were, in a tag grown for the front cover.
  EXPECT_TRUE(Frames23(ReadBytes(path)) == Frames23(file)) << Ids(Frames23(ReadBytes(path)));
}

std::string Sha1(const std::string& path) {
  const TProcessResult run = RunProcess({"sha1sum", path});
  // The digest is the first field of sha1sum's output, up to the first blank.
  return run.out.substr(0, run.out.find(' '));
}

// desfazer gives back the file byte for byte after any edit or removal, refazer the edit's bytes.
TEST_F(TagEditCliTest, DesfazerGivesTheFileBackByteForByteAfterAnyEdit) {
  // A picture frame with 60000 bytes of image data, included in several of the cases below.
  const std::string picture = Frame23("APIC", "\0image/jpeg\0\x03\0"s + std::string(60000, '\x5A'));
  // 3 + 5 + 25 + 94 = 127 bytes, plus the genre byte, make the 128-byte ID3v1 block. The title
  // "Velho" is padded with blanks, and the other fields are zero.
  const std::string v1 = "TAG" + std::string("Velho") + std::string(25, ' ') + std::string(94, '\0') + "\x11";
  const std::string audio = AudioFrames(3);
  const std::string cover = m_dir / "capa.jpg";
  WriteBytes(cover, "\xFF\xD8\xFF\xE0"s + std::string(20000, 'c'));
  struct TCase {
    const char* name;
    std::string file;
    std::vector<std::string> command;  // ARQUIVO for the file
  };
  const std::vector<TCase> cases = {
      {"the title, in place",
       Tag2(Text23("TIT2", "Velho") + picture, 500) + audio + v1,
       {"editar-tag", "--v2", "ARQUIVO", "Titulo=Novo"}},
      {"the title, rebuilt",
       Tag2(Text23("TIT2", "V") + picture, 0) + audio,
       {"editar-tag", "--v2", "ARQUIVO", "Titulo=Novo e longo"}},
      {"a version 2.4 tag",
       OtherVersion(4, Frame24("TIT2", "\x03Velho") + Frame24("TDRC",
                                                              "\x03"
                                                              "2001-05-06")) +
           audio,
       {"editar-tag", "--v2", "ARQUIVO", "Titulo=Novo"}},
      {"a version 2.2 tag",
       OtherVersion(2, Frame22("TT2", "\0Velho"s)) + audio,
       {"editar-tag", "--v2", "ARQUIVO", "TPE2=Banda"}},
      {"the cover",
       Tag2(Text23("TIT2", "Velho") + picture, 100) + audio,
       {"editar-tag", "--v2", "ARQUIVO", "--capa", cover}},
      {"frames removed",
       Tag2(Frame23("TXXX",
                    "\0a\0"
                    "1"s) +
                Frame23("COMM", "\0engnota\0x"s) + picture,
            10) +
           audio,
       {"editar-tag", "--v2", "ARQUIVO", "TXXX:a=", "COMM:nota="}},
      {"a file without tags", audio, {"editar-tag", "--v1", "--v2", "ARQUIVO", "Titulo=Novo", "Faixa=2"}},
      {"the ID3v1 tag", audio + v1, {"editar-tag", "--v1", "ARQUIVO", "Artista=Outra", "Faixa=9"}},
      {"both tags",
       Tag2(Text23("TIT2", "Velho"), 100) + audio + v1,
       {"editar-tag", "--v1", "--v2", "ARQUIVO", "Titulo=Novo", "Ano=2020"}},
      {"remover-tag --v2",
       Tag2(Text23("TIT2", "Velho") + picture, 100) + audio + v1,
       {"remover-tag", "--v2", "ARQUIVO"}},
      {"remover-tag --v1 --v2",
       Tag2(Text23("TIT2", "Velho") + picture, 100) + audio + v1,
       {"remover-tag", "--v1", "--v2", "ARQUIVO"}},
      {"remover-tag --v1",
       Tag2(Text23("TIT2", "Velho"), 100) + audio + v1,
       {"remover-tag", "--v1", "ARQUIVO"}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string folder = m_dir / "música";
    // Each case starts from an empty folder that holds only its own file.
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string path = folder + "/Fulano - Canção.mp3";
    WriteBytes(path, row.file);
    const std::string before = Sha1(path);
    std::vector<std::string> command = row.command;
    // Puts the file's path wherever the command says ARQUIVO.
    std::replace(command.begin(), command.end(), "ARQUIVO"s, path);
    const TCliRun edit = Cli(command);
    // Without a successful edit, the undo and redo checks below would mean nothing, so the case
    // stops here.
    ASSERT_EQ(edit.code, 0) << edit.err;
    const std::string after = Sha1(path);
    // The edit must change the bytes, or undoing it could not be told apart from doing nothing.
    EXPECT_NE(after, before);

    const TCliRun undone = Cli({"desfazer", folder});
    EXPECT_EQ(undone.code, 0) << undone.err;
    // desfazer must give back the hash from before the edit, and refazer the hash from after it.
    EXPECT_EQ(Sha1(path), before);
    const TCliRun redone = Cli({"refazer", folder});
    EXPECT_EQ(redone.code, 0) << redone.err;
    EXPECT_EQ(Sha1(path), after);
  }
}

// After an edit, a change of another frame (a picture, in place) stays through the undo, which
// gives the edited frames back; a change of an edited frame keeps the undo from the file.
TEST_F(TagEditCliTest, AnUndoKeepsOtherFramesChangedSinceAndLeavesEditedOnes) {
  const std::string folder = m_dir / "música";
  fs::create_directory(folder);
  const std::string path = folder + "/Fulano - Canção.mp3";
  // The file holds a title and a picture of 3000 'P' bytes.
  const std::string original =
      Tag2(Text23("TIT2", "Velho") + Frame23("APIC", "\0image/jpeg\0\x03\0"s + std::string(3000, 'P')), 200) +
      AudioFrames(2);
  // In the false pass the picture changes after the edit; in the true pass an edited frame (TPE2)
  // is edited again.
  for (const bool editedFrame : {false, true}) {
    SCOPED_TRACE(editedFrame ? "the edited frame changed since" : "the picture changed since");
    WriteBytes(path, original);
    ASSERT_EQ(Cli({"editar-tag", "--v2", path, "TPE2=Banda", "Titulo=Novo"}).code, 0);
    if (editedFrame) {
      ASSERT_EQ(Cli({"editar-tag", "--v2", path, "TPE2=Outra"}).code, 0);
      // Taken back only once the newer edit is: the oldest batch alone.
      const TCliRun undone = Cli({"desfazer", folder, "--lote", "1"});
      EXPECT_EQ(undone.code, 0) << undone.err;
      // Undoing the oldest batch brings back the original file exactly.
      EXPECT_TRUE(ReadBytes(path) == original);
      continue;
    }
    std::string bytes = ReadBytes(path);
    // Changes one byte of the picture in place, 100 bytes past the start of its 'P' run, so the
    // tag keeps its size.
    bytes[bytes.find("PPPP") + 100] = 'Q';
    WriteBytes(path, bytes);
    const TCliRun undone = Cli({"desfazer", folder});
    EXPECT_EQ(undone.code, 0) << undone.err;
    std::string expected = original;
    // The expected file is the original with that same byte changed.
    expected[expected.find("PPPP") + 100] = 'Q';
    const std::vector<std::string> now = Frames23(ReadBytes(path));
    // All frames but the picture match the original, with the title back to "Velho" and TPE2 gone.
    // The next check holds the picture with its changed byte.
    EXPECT_TRUE(Without(now, "APIC") == Without(Frames23(expected), "APIC")) << Ids(now);
    EXPECT_TRUE(Without(now, "TIT2") == Without(Frames23(expected), "TIT2")) << Ids(now);
  }
  // An edit of the same frame by another program: the undo leaves the file and names it.
  WriteBytes(path, original);
  ASSERT_EQ(Cli({"editar-tag", "--v2", path, "Titulo=Novo"}).code, 0);
  std::string bytes = ReadBytes(path);
  // Puts "Nova" in place of "Novo", same length and in place, as another program might rewrite the
  // title.
  bytes.replace(bytes.find("Novo"), 4, "Nova");
  WriteBytes(path, bytes);
  const TCliRun left = Cli({"desfazer", folder});
  // The undo exits 1, naming the tags changed since, and leaves the file as the other program
  // wrote it.
  EXPECT_EQ(left.code, 1);
  EXPECT_NE(left.err.find("tags alteradas depois"), std::string::npos) << left.err;
  EXPECT_EQ(ReadBytes(path), bytes);
}

// --simular tells the run's lines, marked; -q leaves only errors; a file whose tags already hold
// the values is left without a line.
TEST_F(TagEditCliTest, SimulationAndQuietTellWhatTheRunDoes) {
  const std::string changed = m_dir / "a.mp3";
  const std::string same = m_dir / "b.mp3";
  const std::string missing = m_dir / "nada.mp3";
  struct TCase {
    const char* name;
    std::vector<std::string> command;  // the files follow the command's first two words
  };
  const std::vector<TCase> cases = {
      {"an edit", {"editar-tag", "--v2", "Titulo=Igual", "Faixa=4"}},
      {"a removal", {"remover-tag", "--v2"}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    // changed holds the title "Velho" and the track "3/9", values the edit replaces.
    const std::string bytes = Tag2(Text23("TIT2", "Velho") + Text23("TRCK", "3/9"), 100) + AudioFrames(2);
    WriteBytes(changed, bytes);
    WriteBytes(same, AudioFrames(2));
    // For the edit, same already holds the title "Igual" and track 4, so it needs no change. For
    // the removal, same has no tag to remove.
    if (row.command[0] == "editar-tag") {
      WriteBytes(same, Tag2(Text23("TIT2", "Igual") + Text23("TRCK", "4"), 100) + AudioFrames(2));
    }
    const std::string sameBytes = ReadBytes(same);
    // The command becomes, e.g., {"editar-tag", "--v2", changed, same, missing, "Titulo=Igual",
    // "Faixa=4"}.
    std::vector<std::string> command(row.command.begin(), row.command.begin() + 2);
    command.insert(command.end(), {changed, same, missing});
    command.insert(command.end(), row.command.begin() + 2, row.command.end());
    std::vector<std::string> simulated = command;
    simulated.push_back("--simular");
    // The simulation runs first and must leave changed exactly as it was.
    const TCliRun plan = Cli(simulated);
    EXPECT_EQ(ReadBytes(changed), bytes);
    std::vector<std::string> quiet = command;
    quiet.push_back("-q");
    WriteBytes(changed, bytes);
    const TCliRun run = Cli(command);
    EXPECT_EQ(plan.code, run.code);
    // The simulation gives the real run's exit code and, through Planned, the real run's lines.
    EXPECT_EQ(plan.out, Planned(run.out));
    EXPECT_EQ(plan.err, Planned(run.err));
    EXPECT_EQ(run.code, 1);
    // The missing file is the only error, and its line alone makes the exit code 1.
    EXPECT_EQ(run.err, missing + ": arquivo não encontrado\n");
    EXPECT_EQ(ReadBytes(same), sameBytes);
    const std::size_t lines = static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
    // The output has two lines: one for the changed file and the summary. same gets no line.
    EXPECT_EQ(lines, 2U) << run.out;
    EXPECT_EQ(run.out.find(same), std::string::npos) << run.out;
    // changed is written back so the quiet run has the same work as the run before it.
    WriteBytes(changed, bytes);
    const TCliRun silent = Cli(quiet);
    EXPECT_EQ(silent.out, "");
    // -q silences standard output but keeps the errors.
    EXPECT_EQ(silent.err, run.err);
  }
  WriteBytes(changed, Tag2(Text23("TRCK", "4/9"), 100) + AudioFrames(2));
  EXPECT_EQ(Cli({"editar-tag", "--v2", changed, "Faixa=5"}).out,
            changed + ": Faixa «4/9» -> «5/9»\n1 arquivo alterado, 0 ignorados, 0 com erro\n");
}
}  // namespace
