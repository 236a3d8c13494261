// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "core/Journal.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "support/CliRun.h"
#include "support/OtherUser.h"
#include "support/StateHome.h"
#include "support/TempDir.h"

namespace {

// 500 filler bytes used as a song body. The JSON test expects no audio frame to be found in them
// ("Found": false).
const std::string kAudio(500, '\x33');

// Encodes bytes as standard Base64 with '=' padding, to build the expected "arquivo_base64" field.
// Each byte adds 8 bits to buffer, and a digit goes out for every 6 bits. Only the low bits count,
// so overflow of the unsigned buffer does no harm. Example: "Ma" gives 16 bits, so "T" and "W" go
// out and 4 bits are left. Those bits are shifted up by 2 to give "E", and one '=' is added, which
// makes "TWE=".
std::string Base64(const std::string& bytes) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t bits = 0;
  std::uint32_t buffer = 0;
  for (const char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kDigits[(buffer >> bits) & 0x3F];
    }
  }
  if (bits > 0) {
    out += kDigits[(buffer << (6 - bits)) & 0x3F];
  }
  // The padding brings the length to a multiple of 4: 3 digits get one '=', and 4 digits get none.
  return out + std::string((4 - out.size() % 4) % 4, '=');
}

}  // namespace

TEST(TagsCli, MostrarTagJson) {
  TTempDir dir;
  const std::string path = dir / "Canção.mp3";
  WriteBytes(path, kAudio);
  TID3v2 v2;
  v2.SetTitle("Título \"1\"");
  v2.SetTrack(3);
  // The v2 tag is stored first and the v1 tag after it, so the file holds both and the JSON shows
  // both as present.
  ASSERT_TRUE(v2.StoreTag(path));
  TID3v1 v1;
  v1.SetArtist("Intérprete");
  v1.SetGenreCode(17);
  ASSERT_TRUE(v1.StoreTag(path));

  // --json prints one object per file on a single line, with the v1 fields, the v2 fields, the raw
  // frames ("quadros"), the kept frames ("outros") and the audio data.
  const TCliRun r = Cli({"mostrar-tag", "--json", path});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.out,
      "{\"arquivo\": \"" + path + "\", \"arquivo_base64\": \"" + Base64(path) +
          "\", \"v1\": {\"LoadTag\": true, \"Present\": true, \"VersionCode\": 1, "
          "\"Title\": \"\", \"Artist\": \"Intérprete\", \"Album\": \"\", \"Year\": \"\", \"Comment\": \"\", "
          "\"Track\": 0, \"GenreCode\": 17}, \"v2\": {\"LoadTag\": true, \"Present\": true, \"VersionCode\": "
          "3, "
          "\"TagSize\": 4096, \"Title\": \"Título \\\"1\\\"\", \"Artist\": \"\", \"Album\": \"\", \"Track\": "
          "3, "
          "\"Year\": \"\", \"Genre\": \"\", \"Comment\": \"\", \"Composer\": \"\", \"Encoder\": \"\", "
          "\"Rights\": \"\", \"Language\": \"\", \"Link\": \"\"}, \"quadros\": [{\"id\": \"TIT2\", "
          "\"descricao\": \"\", \"tamanho\": 11, \"texto\": \"Título \\\"1\\\"\"}, {\"id\": \"TRCK\", "
          "\"descricao\": \"\", \"tamanho\": 2, \"texto\": \"3\"}], \"outros\": [], \"audio\": {\"Found\": "
          "false, "
          "\"Version\": \"\", \"Layer\": 0, \"Duration\": -1, \"Seconds\": -1, \"Bitrate\": 0, "
          "\"SampleRate\": 0, \"Channels\": 0, \"Vbr\": false, \"Frames\": 0, \"Source\": \"\"}}\n");
}

// Every frame is listed after the twelve fields (a picture by its type, MIME type and size), and in
// "quadros"; the frames a write of the twelve fields keeps are in "outros".
TEST(TagsCli, MostrarTagKeptFrames) {
  TTempDir dir;
  const std::string path = dir / "capa.mp3";
  // Builds an ID3v2.3 frame: a 4-character id, a 4-byte big-endian size with the top byte always
  // zero, two zero flag bytes, then the content.
  auto frame = [](const std::string& id, const std::string& content) {
    const auto n = content.size();
    return id +
           std::string{'\0', static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)} +
           std::string(2, '\0') + content;
  };
  // A single zero byte. It serves as the text encoding byte in front of text and as the end mark
  // after the MIME type and the descriptions.
  const std::string z(1, '\0');
  // The APIC content is the encoding byte, the MIME type and a zero, the picture type 3, the
  // description and a zero, then 7 data bytes. That adds up to 1+9+1+1+8+1+7 = 28, the "tamanho"
  // expected below.
  const std::string frames = frame("TIT2", z + "T") + frame("TPE2", z + "Banda") +
                             frame("APIC", z + "image/png" + z + "\x03" + "Capa \"1\"" + z + "PNGDATA") +
                             frame("TXXX", z + "MOOD" + z + "Feliz") + frame("PRIV", "dono" + z + "x");
  // The tag size counts the frames plus 20 bytes of zero padding. The frames take 12+16+38+21+16 =
  // 103 bytes, so the size is 123.
  const std::size_t size = frames.size() + 20;
  // The literal holds the header ("ID3", version 3, revision 0, no flags) and the first two bytes
  // of the size. The last two size bytes are 7-bit groups, which is enough while the size stays
  // below 16384. For 123 they are 0 and 123.
  WriteBytes(path, std::string("ID3\x03\0\0\0\0", 8) + static_cast<char>(size >> 7) +
                       static_cast<char>(size & 0x7F) + frames + std::string(20, '\0') + kAudio);
  const TCliRun text = Cli({"mostrar-tag", path});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("  Título: T\n  Intérprete: \n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  Endereço: \n  Quadro TIT2: 2 bytes: T\n  Quadro TPE2: 6 bytes: Banda\n"
                          "  Quadro APIC (Capa \"1\"): capa (frente), image/png, 7 bytes\n"
                          "  Quadro TXXX (MOOD): 11 bytes: Feliz\n  Quadro PRIV (dono): 6 bytes\n"),
            std::string::npos)
      << text.out;
  const TCliRun json = Cli({"mostrar-tag", "--json", path});
  EXPECT_NE(
      json.out.find("{\"id\": \"APIC\", \"descricao\": \"Capa \\\"1\\\"\", \"tamanho\": 28, \"tipo\": 3, "
                    "\"tipo_nome\": \"capa (frente)\", \"mime\": \"image/png\", \"imagem\": 7}"),
      std::string::npos)
      << json.out;
  // "outros" holds every frame except TIT2. In that list the picture has no type, MIME type or
  // image size.
  EXPECT_NE(
      json.out.find("\"outros\": [{\"id\": \"TPE2\", \"descricao\": \"\", \"tamanho\": 6, \"texto\": "
                    "\"Banda\"}, {\"id\": \"APIC\", \"descricao\": \"Capa \\\"1\\\"\", \"tamanho\": 28}, "
                    "{\"id\": \"TXXX\", \"descricao\": \"MOOD\", \"tamanho\": 11, \"texto\": \"Feliz\"}, "
                    "{\"id\": \"PRIV\", \"descricao\": \"dono\", \"tamanho\": 6}], \"audio\""),
      std::string::npos)
      << json.out;
}

TEST(TagsCli, MostrarTagEscapesAndFailures) {
  TTempDir dir;
  // The name holds single bytes for ç and ã, which are not valid UTF-8. The output is expected to
  // show it as "Canção".
  const std::string latin = dir / "Can\xE7\xE3o.mp3";  // a Windows-1252 name
  WriteBytes(latin, kAudio);
  TID3v2 v2;
  // The literal is split so that "\x01" does not take the 'b' into the hex escape. The length 3
  // keeps exactly the bytes a, 0x01 and b.
  v2.SetTitle(
      std::string("a\x01"
                  "b",
                  3));
  ASSERT_TRUE(v2.StoreTag(latin));
  // The missing second file makes the exit code 1, but the output still has the first file's JSON.
  const TCliRun r = Cli({"mostrar-tag", "--json", latin, dir / "missing.mp3"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Canção.mp3\""), std::string::npos);
  EXPECT_NE(r.out.find("\"Title\": \"a\\u0001b\""), std::string::npos);
  EXPECT_NE(r.err.find("missing.mp3: arquivo não encontrado"), std::string::npos);

  const TCliRun text = Cli({"mostrar-tag", latin});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("Arquivo: "), std::string::npos);
  // With no v1 tag in the file, the text output shows the genre code as 255.
  EXPECT_NE(text.out.find("Gênero: 255"), std::string::npos);
  // A file that cannot be read fails; root reads every file, so it looks as another user.
  const std::string closed = dir / "fechado.mp3";
  WriteBytes(closed, kAudio);
  chmod(closed.c_str(), 0);
  // The folder must be open to others so the other user gets as far as the file's own mode.
  chmod(dir.Str().c_str(), 0755);
  TCliRun unreadable;
  bool asOther = false;
  {
    TAsOtherUser other;
    asOther = other.Active();
    // The command runs even when the switch failed, but it is only checked when it ran as the
    // other user.
    unreadable = Cli({"mostrar-tag", closed});
  }
  if (asOther) {
    EXPECT_EQ(unreadable.code, 1);
    EXPECT_NE(unreadable.err.find("fechado.mp3: acesso negado"), std::string::npos) << unreadable.err;
  }

  EXPECT_EQ(Cli({"mostrar-tag"}).code, 2);
  // An unknown option is a usage error (exit 2), even with a valid file.
  EXPECT_EQ(Cli({"mostrar-tag", "--xml", latin}).code, 2);
}

TEST(TagsCli, EditarTag) {
  TTempDir dir;
  const std::string path = dir / "Música.mp3";
  // A file named like an option. It is given after "--", which ends the options, so it is read as
  // a path.
  const std::string odd = dir / "--odd=name.mp3";
  WriteBytes(path, kAudio);
  WriteBytes(odd, kAudio);
  // Paths come first, then Field=Value assignments. The field names are the tag class's own names.
  EXPECT_EQ(Cli({"editar-tag", "--v1", path, "Title=Canção", "Track=5", "GenreCode=17"}).code, 0);
  EXPECT_EQ(Cli({"editar-tag", "--v2", "--", path, odd, "Title=Canção 日本", "Track=70"}).code, 0);
  TID3v1 v1;
  ASSERT_TRUE(v1.LoadTag(path));
  EXPECT_EQ(v1.Title(), "Canção");
  EXPECT_EQ(v1.Track(), 5);
  EXPECT_EQ(v1.GenreCode(), 17);
  TID3v2 v2;
  ASSERT_TRUE(v2.LoadTag(odd));
  EXPECT_EQ(v2.Title(), "Canção 日本");
  EXPECT_EQ(v2.Track(), 70);
  // A second edit keeps the fields it does not name.
  EXPECT_EQ(Cli({"editar-tag", "--v2", path, "Artist=Outro"}).code, 0);
  ASSERT_TRUE(v2.LoadTag(path));
  EXPECT_EQ(v2.Title(), "Canção 日本");
  EXPECT_EQ(v2.Artist(), "Outro");

  // Every usage error below must leave the file byte for byte as it was. The assignments are all
  // checked before anything is written.
  const std::string before = ReadBytes(path);
  struct {
    const char* name;
    std::vector<std::string> args;
  } const usage[] = {
      {"v1 track 300", {"editar-tag", "--v1", path, "Track=300"}},
      {"genre 256", {"editar-tag", "--v1", path, "GenreCode=256"}},
      {"v2 track 70000", {"editar-tag", "--v2", path, "Track=70000"}},
      {"not a number", {"editar-tag", "--v2", path, "Track=5a"}},
      {"unknown field", {"editar-tag", "--v2", path, "Titel=x"}},
      {"v2 field for v1", {"editar-tag", "--v1", path, "Genre=Rock"}},
      {"no version", {"editar-tag", path, "Title=x"}},
      {"no assignment", {"editar-tag", "--v1", path}},
  };
  for (const auto& row : usage) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Cli(row.args).code, 2);
  }
  EXPECT_EQ(ReadBytes(path), before);

  // A missing file fails that file and sets exit code 1, but the next path is still edited.
  const TCliRun missing = Cli({"editar-tag", "--v1", dir / "nada.mp3", path, "Title=x"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("nada.mp3: arquivo não encontrado"), std::string::npos);
  ASSERT_TRUE(v1.LoadTag(path));
  EXPECT_EQ(v1.Title(), "x");
}

TEST(TagsCli, RemoverTag) {
  TTempDir dir;
  const std::string path = dir / "Canção.mp3";
  WriteBytes(path, kAudio);
  TID3v1 v1;
  v1.SetTitle("x");
  ASSERT_TRUE(v1.StoreTag(path));
  EXPECT_EQ(Cli({"remover-tag", "--v1", path}).code, 0);
  // Removing the v1 tag gives back exactly the bytes written before it was stored.
  EXPECT_EQ(ReadBytes(path), kAudio);
  EXPECT_EQ(Cli({"remover-tag", path}).code, 2);
  // A folder is refused per file with exit 1, not as a usage error.
  const TCliRun r = Cli({"remover-tag", "--v1", dir.Str()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("não é um arquivo comum"), std::string::npos);
}

// The reason a tag command gives for each kind of file it could not change.
TEST(TagsCli, FailureTexts) {
  TTempDir dir;
  chmod(dir.Str().c_str(), 0755);
  // The batches of the other user keep their history too: a history folder it may write in,
  // made before a batch of root's makes it root's own.
  TTempDir state;
  const TStateHome home(state.Str());
  // The journal folder is made here, while the current user still owns its creation. The loop then
  // opens it and each of its parents up to and including the state folder to all users.
  std::filesystem::create_directories(JournalFolder());
  for (std::filesystem::path folder = JournalFolder(); folder != state.Path().parent_path();
       folder = folder.parent_path()) {
    chmod(folder.c_str(), 0777);
  }
  mkdir((dir / "pasta.mp3").c_str(), 0755);
  // Five bytes is too short for the tag commands to read a tag.
  WriteBytes(dir / "curto.mp3", "12345");
  WriteBytes(dir / "leitura.mp3", kAudio);
  // Mode 0644 lets the other user read this file but not write it, which gives the write-failure
  // text.
  chmod((dir / "leitura.mp3").c_str(), 0644);
  WriteBytes(dir / "fechado.mp3", kAudio);
  chmod((dir / "fechado.mp3").c_str(), 0);
  struct {
    const char* name;
    std::vector<std::string> args;
    bool asOther;
    int code;
    std::string err;
  } const rows[] = {
      {"editar, missing",
       {"editar-tag", "--v2", dir / "nada.mp3", "Title=x"},
       false,
       1,
       "nada.mp3: arquivo não encontrado"},
      {"editar, folder",
       {"editar-tag", "--v1", dir / "pasta.mp3", "Title=x"},
       false,
       1,
       "pasta.mp3: não é um arquivo comum"},
      {"editar v1, too short",
       {"editar-tag", "--v1", dir / "curto.mp3", "Title=x"},
       false,
       1,
       "curto.mp3: não foi possível ler a tag (arquivo curto demais?)"},
      {"editar v2, too short",
       {"editar-tag", "--v2", dir / "curto.mp3", "Title=x"},
       false,
       1,
       "curto.mp3: não foi possível ler a tag (arquivo curto demais?)"},
      {"editar, unreadable",
       {"editar-tag", "--v2", dir / "fechado.mp3", "Title=x"},
       true,
       1,
       "fechado.mp3: acesso negado"},
      {"editar, read-only",
       {"editar-tag", "--v2", dir / "leitura.mp3", "Title=x"},
       true,
       1,
       "leitura.mp3: não foi possível gravar a tag: acesso negado"},
      {"remover, too short",
       {"remover-tag", "--v1", dir / "curto.mp3"},
       false,
       1,
       "curto.mp3: não foi possível remover a tag"},
      {"remover, missing",
       {"remover-tag", "--v1", dir / "nada.mp3"},
       false,
       1,
       "nada.mp3: arquivo não encontrado"},
      {"mostrar, too short", {"mostrar-tag", dir / "curto.mp3"}, false, 0, ""},
      {"mostrar, folder", {"mostrar-tag", dir / "pasta.mp3"}, false, 1, "pasta.mp3: não é um arquivo comum"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TCliRun run;
    TCliRun plan;
    // Each command other than mostrar-tag also gets a --simular run, which must report the same
    // failures.
    const bool simulated = row.args.front() != "mostrar-tag";
    {
      std::optional<TAsOtherUser> other;
      // Only rows that need it switch user. If the switch fails the row is skipped, and leaving
      // the scope undoes any switch.
      if (row.asOther && !other.emplace().Active()) {
        continue;
      }
      // The plan runs before the real run, so both see the file unchanged.
      if (simulated) {
        std::vector<std::string> args = row.args;
        args.push_back("--simular");
        plan = Cli(args);
      }
      run = Cli(row.args);
    }
    if (simulated) {
      // Told as the run tells it.
      EXPECT_EQ(plan.code, run.code);
      EXPECT_EQ(plan.out, Planned(run.out));
      EXPECT_EQ(plan.err, Planned(run.err));
    }
    EXPECT_EQ(run.code, row.code);
    // An empty expected text means nothing at all may be printed on stderr. A 5-byte file still
    // shows without error in mostrar-tag.
    if (row.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      // The trailing newline makes the reason end the line, so a longer message that only starts
      // with it does not match.
      EXPECT_NE(run.err.find(row.err + "\n"), std::string::npos) << run.err;
    }
  }
}
