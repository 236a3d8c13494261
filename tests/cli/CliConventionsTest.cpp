// SPDX-License-Identifier: GPL-3.0-or-later
// What every command shares: help from the command table, the same failure told the same way,
// the summary and -q, --simular against the folder, a seeded shuffle, output safe for terminals.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/CommandTable.h"
#include "codec/Utf8.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "support/CliRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The content of every file the tests make: 500 equal bytes, with no tag header at the start and
// no ID3v1 block at the end.
const std::string kAudio(500, '\x33');

// Walks the whole tree and keeps paths relative to `folder`, so a subfolder and the files in it
// both appear (as "Banda" and "Banda/Banda - a.mp3"). Comparing the sets taken before and after a
// run shows any rename, move or new file.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// Every line without its leading "plano: "; a line without it is kept as it is, marked "!".
std::string Unplanned(const std::string& text) {
  // A real run's output carries no "plano: ", so a plan whose lines all carry it turns into
  // exactly that output. A line without the prefix gets "!", which can never match, so the
  // comparison fails. A last line with no newline still gets one; empty text gives empty text.
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // `rfind(prefix, 0) == 0` tests whether the line starts with the prefix; 7 is the length of
    // "plano: ".
    out += (line.rfind("plano: ", 0) == 0 ? line.substr(7) : "!" + line) + "\n";
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Standard base64 alphabet, decoding stops at the first '='. Each digit adds 6 bits to `buffer`,
// and a byte is taken from the top of the unread bits once 8 are held. Example "TWE=": T=19 and
// W=22 give 1238 with 12 bits, which emits 1238>>4 = 77 ('M') and leaves 4 bits. E=4 makes 79236
// with 10 bits, which emits (79236>>2)&0xFF = 97 ('a'), so the result is "Ma".
std::string FromBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') {
      break;
    }
    buffer = (buffer << 6) | static_cast<std::uint32_t>(digits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// The text of a string member of a one-line JSON object (no escapes expected in it).
std::string JsonMember(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\": \"";
  const auto start = line.find(key);
  if (start == std::string::npos) {
    return "<none>";
  }
  const auto begin = start + key.size();
  return line.substr(begin, line.find('"', begin) - begin);
}

// Splits on '\n' with no empty element for a final newline: "a\nb\n" gives {"a", "b"}, while an
// empty line in the middle is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

}  // namespace

// Four ways to ask for help per command. The last one shows that --help wins over an unknown
// option before it. The usage line must start the output, the example must name the command, and
// stderr stays empty.
TEST(CliHelp, EveryCommandHasItsHelpFromTheTable) {
  for (const TCommandSpec& command : Commands()) {
    const std::string name(command.name);
    const std::string usage = "Uso: " + UsageLine(command) + "\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {name, "--help"}, {name, "-h"}, {"ajuda", name}, {name, "--nada", "--help"}}) {
      SCOPED_TRACE(args.front() + " " + args[1]);
      const TCliRun run = Cli(args);
      EXPECT_EQ(run.code, 0);
      EXPECT_EQ(run.out.rfind(usage, 0), 0U) << run.out;
      EXPECT_NE(run.out.find("Exemplo:\n  quarn-m3u-cli " + name), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
    }
    // The general help lists each command on a line of its own, indented by two spaces and
    // followed by a space.
    EXPECT_NE(Cli({"--help"}).out.find("\n  " + name + " "), std::string::npos) << name;
  }
}

// Width is counted in UTF-8 characters, not bytes, so an accented letter counts once.
TEST(CliHelp, HelpLinesFitEightyColumns) {
  std::vector<std::string> texts = {Cli({"--help"}).out};
  for (const TCommandSpec& command : Commands()) {
    texts.push_back(CommandHelp(command));
  }
  for (const std::string& text : texts) {
    for (const std::string& line : Lines(text)) {
      EXPECT_LE(Utf8Length(line), 80U) << line;
    }
  }
  // Tag field names appear unaccented, followed by their English names.
  const std::string fields = CommandHelp(*FindCommand("editar-tag"));
  EXPECT_NE(fields.find("Titulo (Title)"), std::string::npos) << fields;
  EXPECT_NE(fields.find("Comentario (Comment)"), std::string::npos) << fields;
}

// Wrong usage: exit 2, one line of reason and where the usage is, nothing changed.
TEST(CliReporting, UnknownCommandOrOption) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", kAudio);
  // "embaralhar" is not in the command table, so the message points to the general help rather
  // than a command's help.
  TCliRun run = Cli({"embaralhar", dir.Str()});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err,
            "quarn-m3u-cli: comando desconhecido: embaralhar\nUse \"quarn-m3u-cli --help\" para ver os "
            "comandos.\n");
  for (const TCommandSpec& command : Commands()) {
    const std::string name(command.name);
    SCOPED_TRACE(name);
    // An unknown option after the folder fails before any work: nothing is printed to stdout, and
    // the hint names that command's help.
    run = Cli({name, dir.Str(), "--nada"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quarn-m3u-cli: opção desconhecida: --nada\nUse \"quarn-m3u-cli " + name +
                           " --help\" para ver o uso.\n");
  }
  // None of the failed runs renamed or created anything.
  EXPECT_EQ(Names(dir.Str()), std::set<std::string>{"a.mp3"});
}

// A folder that is not there fails every folder command the same way, named as typed.
TEST(CliReporting, MissingFolderIsTheSameFailureEverywhere) {
  TTempDir dir;
  const std::string missing = dir / "nada";
  // The same message and exit 1 for each of these commands. The last entry checks that a relative
  // name is reported as typed, not made absolute.
  const std::vector<std::vector<std::string>> commands = {
      {"listas", missing, dir.Str()},
      {"maiusculas", missing},
      {"minusculas", missing},
      {"capitalizar", missing},
      {"substituir", missing, "a", "b"},
      {"acrescentar", missing, "x"},
      {"remover-acentos", missing},
      {"gerar-numeros", missing},
      {"apagar-numeros", missing},
      {"mover", missing},
      {"salvar-tag", missing},
      {"ver-tag", missing},
      {"renomear", missing},
      {"comparar-tags", missing},
      {"maiusculas", "nao-existe-quarn"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front() + " " + args[1]);
    const TCliRun run = Cli(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quarn-m3u-cli: a pasta não existe: " + args[1] + "\n");
  }
  WriteBytes(dir / "a.mp3", kAudio);
  // An existing file given where a folder is expected gets a message of its own.
  EXPECT_EQ(Cli({"ver-tag", dir / "a.mp3"}).err, "quarn-m3u-cli: não é uma pasta: " + dir / "a.mp3" + "\n");
}

TEST(CliReporting, SummaryAndQuiet) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", kAudio);
  WriteBytes(dir / "b.mp3", kAudio);
  WriteBytes(dir / "B.MP3", kAudio);
  fs::create_directory(dir / "Pasta.mp3");
  // a.mp3 becomes A.MP3; b.mp3 would become B.MP3, which exists, so it errs; the folder Pasta.mp3
  // is skipped. That gives the 1/1/1 summary and exit 1 because of the error.
  TCliRun run = Cli({"maiusculas", dir.Str()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "a.mp3 -> A.MP3\n1 arquivo alterado, 1 ignorado, 1 com erro\n");
  EXPECT_EQ(run.err,
            "[Pasta.mp3]: ignorado (pasta, não é arquivo)\nb.mp3: já existe um arquivo com o nome novo\n");

  // The first iteration really renames A.MP3 back to a.mp3; in both iterations B.MP3 clashes with
  // b.mp3. Quiet drops the change lines and the summary from stdout but keeps errors on stderr.
  for (const char* quiet : {"-q", "--silencioso"}) {
    SCOPED_TRACE(quiet);
    run = Cli({"minusculas", dir.Str(), quiet});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "B.MP3: já existe um arquivo com o nome novo\n");
  }
  // With nothing to report, -q leaves both streams empty.
  run = Cli({"salvar-tag", dir.Str(), "-q"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out + run.err, "");
}

// --simular reports what the real run then reports, line for line, marked as a plan.
TEST(CliSimulate, ShowsTheClashesTheRunMeets) {
  struct TRow {
    const char* name;
    std::vector<std::string> files;
    // The row's files are made in a fresh folder, each holding its own name as content.
    std::vector<std::string> command;  // the folder goes after the first word
    int code;
    std::string err;  // of the real run
  };
  const TRow rows[] = {
      {"two spellings, one name",
       {"a.mp3", "A.MP3"},
       {"maiusculas"},
       1,
       "a.mp3: já existe um arquivo com o nome novo\n"},
      {"target exists",
       {"x.mp3", "y.mp3"},
       {"substituir", "x", "y"},
       1,
       "x.mp3: já existe um arquivo com o nome novo\n"},
      {"two files to one name",
       {"0001 a.mp3", "0002 a.mp3"},
       {"apagar-numeros"},
       1,
       "0002 a.mp3: já existe um arquivo com o nome novo\n"},
      {"a name freed before", {"a.mp3", "b.mp3"}, {"acrescentar", "x"}, 0, ""},
      {"empty name", {"a.mp3", "c.mp3"}, {"substituir", "a.mp3", ""}, 1, "a.mp3: nome novo vazio\n"},
      {"too long",
       {"a.mp3"},
       {"acrescentar", std::string(300, 'x')},
       1,
       "a.mp3: nome recusado pelo sistema de arquivos\n"},
      {"moved onto a file",
       {"Banda - a.mp3", "Banda/Banda - a.mp3"},
       {"mover"},
       1,
       "Banda - a.mp3: já existe um arquivo com o nome novo\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    for (const std::string& file : row.files) {
      fs::create_directories(fs::path(dir / file).parent_path());
      WriteBytes(dir / file, file);
    }
    std::vector<std::string> args = row.command;
    // The folder is placed right after the command word, so rows with arguments ("substituir x y")
    // get it before them.
    args.insert(args.begin() + 1, dir.Str());
    args.push_back("--simular");
    const std::set<std::string> before = Names(dir.Str());
    const TCliRun plan = Cli(args);
    // The simulation must leave the tree as it was; only then is the same command run for real.
    EXPECT_EQ(Names(dir.Str()), before);
    args.pop_back();
    const TCliRun real = Cli(args);
    EXPECT_EQ(plan.code, row.code);
    EXPECT_EQ(real.code, row.code);
    EXPECT_EQ(real.err, row.err);
    // Both streams of the plan, stripped of "plano: ", must equal the real run's streams line for
    // line, clash errors included.
    EXPECT_EQ(Unplanned(plan.err), real.err);
    EXPECT_EQ(Unplanned(plan.out), real.out);
  }
}

TEST(CliSimulate, SeededShuffleDoesWhatTheSimulationShowed) {
  TTempDir dir;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) {
    WriteBytes(dir / name, name);
  }
  // --semente given as "42" and as "=42", in either order with --simular, must give the same plan.
  const TCliRun plan = Cli({"gerar-numeros", dir.Str(), "--semente", "42", "--simular"});
  EXPECT_EQ(plan.code, 0);
  EXPECT_EQ(Cli({"gerar-numeros", dir.Str(), "--simular", "--semente=42"}).out, plan.out);
  const TCliRun real = Cli({"gerar-numeros", dir.Str(), "--semente", "42"});
  EXPECT_EQ(real.code, 0);
  EXPECT_EQ(Unplanned(plan.out), real.out);
  // The new names after each " -> " must be five distinct names and exactly the folder's contents
  // after the run.
  std::set<std::string> shown;
  for (const std::string& line : Lines(real.out)) {
    if (line.find(" -> ") != std::string::npos) {
      shown.insert(line.substr(line.find(" -> ") + 4));
    }
  }
  EXPECT_EQ(shown.size(), 5U);
  EXPECT_EQ(Names(dir.Str()), shown);

  // Removing the numbers first gives the unseeded simulation the same five files to number.
  const TCliRun unseeded = Cli({"apagar-numeros", dir.Str()});
  ASSERT_EQ(unseeded.code, 0);
  const TCliRun fresh = Cli({"gerar-numeros", dir.Str(), "--simular"});
  // Without a seed, the plan starts by naming the seed it drew and warns that the real run draws
  // again.
  EXPECT_EQ(fresh.out.rfind("plano: sorteio da semente ", 0), 0U) << fresh.out;
  EXPECT_NE(fresh.out.find("sem --semente a execução real sorteia de novo"), std::string::npos) << fresh.out;
  // 4294967296 is 2^32, one past the largest 32-bit unsigned value, so the seed is refused as
  // wrong usage, as is a non-number.
  EXPECT_EQ(Cli({"gerar-numeros", dir.Str(), "--semente", "4294967296"}).code, 2);
  EXPECT_EQ(Cli({"gerar-numeros", dir.Str(), "--semente", "x"}).code, 2);
}

// Names and tags never reach the terminal with their control characters.
TEST(CliOutput, ControlCharactersAreEscaped) {
  TTempDir dir;
  // The name holds an ESC sequence. The title adds the two-byte UTF-8 form of a C1 control
  // (U+009B) after one.
  const std::string name = dir / "a\x1b[31m.mp3";
  WriteBytes(name, kAudio);
  TID3v2 v2;
  v2.SetTitle(
      "t\x1b[31m\xc2\x9b"
      "1m");
  ASSERT_TRUE(v2.StoreTag(name));
  const TCliRun shown = Cli({"mostrar-tag", name});
  EXPECT_EQ(shown.code, 0);
  EXPECT_NE(shown.out.find("Arquivo: " + dir / "a\\x1b[31m.mp3\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Título: t\\x1b[31m\\x9b1m\n"), std::string::npos) << shown.out;
  // No raw ESC byte may reach stdout anywhere in the output.
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);

  const TCliRun renamed = Cli({"maiusculas", dir.Str(), "--simular"});
  // Uppercasing turns the "m" of the escaped sequence into "M", so the new name is escaped as
  // well.
  EXPECT_EQ(renamed.out,
            "plano: a\\x1b[31m.mp3 -> A\\x1b[31M.MP3\nplano: 1 arquivo alterado, 0 ignorados, 0 com erro\n");
  // The folder argument itself is escaped in the error message, BEL shown as \x07.
  const TCliRun missing = Cli({"maiusculas", "x\x07y"});
  EXPECT_EQ(missing.err, "quarn-m3u-cli: a pasta não existe: x\\x07y\n");
}

// "arquivo_base64" gives back the exact bytes of a name that is not UTF-8.
TEST(CliOutput, JsonNamesFeedBackByteForByte) {
  TTempDir dir;
  // Single-byte Latin bytes and a control byte make a name that is not valid UTF-8.
  const std::string latin = dir / "Can\xE7\xE3o\x01.mp3";
  WriteBytes(latin, kAudio);
  const TCliRun run = Cli({"mostrar-tag", "--json", latin, dir / "nada.mp3"});
  EXPECT_EQ(run.code, 1);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2U) << run.out;
  const std::string bytes = FromBase64(JsonMember(lines[0], "arquivo_base64"));
  EXPECT_EQ(bytes, latin);
  // The bytes decoded from "arquivo_base64" are passed straight back as the path, after "--", and
  // the edit reaches the same file.
  EXPECT_EQ(Cli({"editar-tag", "--v2", "--", bytes, "Titulo=De volta"}).code, 0);
  TID3v2 v2;
  ASSERT_TRUE(v2.LoadTag(latin));
  EXPECT_EQ(v2.Title(), "De volta");

  // A missing file still gets its own object with both name members and "erro", and the run exits
  // 1.
  EXPECT_EQ(lines[1], "{\"arquivo\": \"" + dir / "nada.mp3" + "\", \"arquivo_base64\": \"" +
                          JsonMember(lines[1], "arquivo_base64") +
                          "\", \"erro\": \"arquivo não encontrado\"}");
  EXPECT_EQ(FromBase64(JsonMember(lines[1], "arquivo_base64")), dir / "nada.mp3");
  EXPECT_EQ(run.err, dir / "nada.mp3" + ": arquivo não encontrado\n");
}

TEST(CliTags, PortugueseFieldNamesAndV1Warnings) {
  TTempDir dir;
  const std::string path = dir / "Música.mp3";
  WriteBytes(path, kAudio);
  TCliRun run =
      Cli({"editar-tag", "--v2", path, "título=T", "ARTISTA=A", "Comentário=C", "faixa=3", "Genre=Rock"});
  EXPECT_EQ(run.code, 0) << run.err;
  TID3v2 v2;
  ASSERT_TRUE(v2.LoadTag(path));
  EXPECT_EQ(v2.Title(), "T");
  EXPECT_EQ(v2.Artist(), "A");
  EXPECT_EQ(v2.Comment(), "C");
  EXPECT_EQ(v2.Track(), 3);
  EXPECT_EQ(v2.Genre(), "Rock");

  const std::string longTitle(31, 'x');
  // The title is 31 bytes against the v1 limit of 30; "日本" has no Windows-1252 characters, so each
  // becomes "?". Both are warnings, not errors, so the exit stays 0.
  run =
      Cli({"editar-tag", "--v1", path, "Titulo=" + longTitle, "artista=日本", "CodigoGenero=17", "Album=ok"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err,
            "quarn-m3u-cli: aviso: " + path + ": Titulo: cortado em 30 bytes na tag v1.\n" +
                "quarn-m3u-cli: aviso: " + path +
                ": artista: caracteres que o Windows-1252 não tem foram gravados como \"?\" na tag v1.\n");
  TID3v1 v1;
  ASSERT_TRUE(v1.LoadTag(path));
  EXPECT_EQ(v1.Title(), std::string(30, 'x'));
  EXPECT_EQ(v1.Artist(), "??");
  EXPECT_EQ(v1.GenreCode(), 17);
  EXPECT_EQ(Cli({"editar-tag", "--v1", path, "Genero=17"}).code, 2);  // the v1 genre is a code
}

// -q and --silencioso before the command do what they do after it; anything else there is not
// taken for a command's option.
TEST(CliReporting, QuietBeforeTheCommand) {
  struct TRow {
    const char* name;
    // Each row's words before the command go into one run; the same command with -q after the
    // folder runs on a second, identical folder.
    std::vector<std::string> before;  // the words before the command
    std::vector<std::string> after;   // and after the folder
  };
  const TRow rows[] = {
      {"-q first", {"-q"}, {}},
      {"--silencioso first", {"--silencioso"}, {}},
      {"both, and again after", {"--silencioso", "-q"}, {"-q"}},
      {"-q first with --simular after", {"-q"}, {"--simular"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir first;
    TTempDir second;
    for (const TTempDir* dir : {&first, &second}) {
      WriteBytes(*dir / "a.mp3", kAudio);
      WriteBytes(*dir / "B.MP3", kAudio);
      WriteBytes(*dir / "b.mp3", kAudio);
    }
    std::vector<std::string> before = row.before;
    before.insert(before.end(), {"minusculas", first.Str()});
    before.insert(before.end(), row.after.begin(), row.after.end());
    std::vector<std::string> after = {"minusculas", second.Str(), "-q"};
    after.insert(after.end(), row.after.begin(), row.after.end());
    const TCliRun quietFirst = Cli(before);
    const TCliRun quietAfter = Cli(after);
    EXPECT_EQ(quietFirst.code, 1);
    EXPECT_EQ(quietFirst.out, "");
    // Under --simular the clash error carries the "plano: " prefix on stderr.
    const bool plan = !row.after.empty() && row.after.back() == "--simular";
    EXPECT_EQ(quietFirst.err,
              std::string(plan ? "plano: " : "") + "B.MP3: já existe um arquivo com o nome novo\n");
    EXPECT_EQ(quietFirst.code, quietAfter.code);
    EXPECT_EQ(quietFirst.out, quietAfter.out);
    EXPECT_EQ(quietFirst.err, quietAfter.err);
    // Both placements must also leave the two folders the same.
    EXPECT_EQ(Names(first.Str()), Names(second.Str()));
  }

  const std::string usage = "Use \"quarn-m3u-cli --help\" para ver os comandos.\n";
  // -q alone leaves no command; an unknown option before the command is reported with the general
  // usage hint.
  EXPECT_EQ(Cli({"-q"}).err, "quarn-m3u-cli: falta o comando.\n" + usage);
  EXPECT_EQ(Cli({"-q", "--nada", "maiusculas"}).err, "quarn-m3u-cli: opção desconhecida: --nada\n" + usage);
  // --mascara is not accepted before the command, even though some commands take it after the
  // folder.
  EXPECT_EQ(Cli({"--mascara", "*.mp3", "maiusculas"}).err,
            "quarn-m3u-cli: opção desconhecida: --mascara\n" + usage);
  // -q does not silence --version or ajuda, whose output is the command's full help text.
  EXPECT_EQ(Cli({"-q", "--version"}).out.rfind("quarn-m3u-cli " QUARN_VERSION "\n", 0), 0U);
  const TCliRun help = Cli({"-q", "ajuda", "listas"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, CommandHelp(*FindCommand("listas")));
}
