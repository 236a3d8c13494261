// SPDX-License-Identifier: GPL-3.0-or-later
// The manual page and the bash completion made from the command table: the page's layout (options
// with their values, headings, shared notes once, ASCII), and the completion as bash runs it.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandTable.h"
#include "codec/Utf8.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "text/NameText.h"

namespace {

constexpr char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Text as the page holds it: roff's escapes for "\" and "-", other characters than ASCII as \[uXXXX].
std::string AsOnPage(const std::string& text) {
  std::string roff;
  for (const char c : text) {
    roff += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
  }
  return RoffAscii(roff);
}

// The page's \[uXXXX] escapes back as UTF-8.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\\[u") == 0 && i + 8 <= text.size() && text[i + 7] == ']') {
      AppendUtf8(out, static_cast<char32_t>(std::stoul(text.substr(i + 3, 4), nullptr, 16)));
      i += 7;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

TEST(ManPage, DatedVersionedAscii) {
  const std::string page = ManPage("9.8.7", "2031-02-03");
  EXPECT_NE(
      page.find("\n.TH QUARN-M3U-CLI 1 2031-02-03 \"Quarn m3u 9.8.7\" \"Comandos do usu\\[u00E1]rio\"\n"),
      std::string::npos);
  for (const char c : page) {
    ASSERT_LT(static_cast<unsigned char>(c), 0x80U) << "a character other than ASCII";
  }
}

// Each heading is upper case, accented letters too, as any locale shows it.
TEST(ManPage, HeadingsInUpperCase) {
  const std::string page = ManPage(QUARN_VERSION, "2026-01-01");
  std::set<std::string> headings;
  for (const std::string& line : Lines(page)) {
    if (line.rfind(".SH ", 0) == 0) {
      const std::string heading = Unescaped(line.substr(4));
      EXPECT_EQ(heading, ToUpperName(heading));
      headings.insert(heading);
    }
  }
  for (const char* heading :
       {"\"HISTÓRICO (DESFAZER, REFAZER)\"", "\"CÓDIGOS DE SAÍDA\"", "\"NOTAS\"", "\"DESCRIÇÃO\""}) {
    EXPECT_EQ(headings.count(heading), 1U) << heading;
  }
}

// An option's value is on the option's own line, never the first word of its description.
TEST(ManPage, OptionValuesOnTheOptionLine) {
  const std::string page = ManPage(QUARN_VERSION, "2026-01-01");
  const std::vector<std::string> lines = Lines(page);
  std::size_t checked = 0;
  for (const TCommandSpec& command : Commands()) {
    for (const TOptionSpec& option : command.options) {
      SCOPED_TRACE(std::string(command.name) + " " + std::string(option.name));
      std::string tag = "\\fB" + AsOnPage(std::string(option.name)) + "\\fR";
      if (!option.shortName.empty()) {
        tag = "\\fB" + AsOnPage(std::string(option.shortName)) + "\\fR, " + tag;
      }
      if (!option.value.empty()) {
        tag += " \\fI" + AsOnPage(std::string(option.value)) + "\\fR";
      }
      // The paragraphs under that tag, in every command that takes the option.
      std::set<std::string> helps;
      for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i - 1] == ".TP" && lines[i] == tag) {
          helps.insert(lines[i + 1]);
        }
      }
      EXPECT_EQ(helps.count(AsOnPage(std::string(option.help))), 1U) << tag;
      ++checked;
    }
  }
  EXPECT_GT(checked, 20U);
  EXPECT_NE(page.find(".TP\n\\fB\\-q\\fR, \\fB\\-\\-silencioso\\fR\n"), std::string::npos);
  EXPECT_NE(page.find("\\fBeditar\\-tag\\fR \\fI(\\-\\-v1|\\-\\-v2) ARQUIVO... CAMPO=VALOR...\\fR\n"),
            std::string::npos);
}

// Every paragraph of help is on the page once: a note several commands share is told under
// NOTAS, naming them, and each of them points there.
TEST(ManPage, SharedNotesOnce) {
  const std::string page = ManPage(QUARN_VERSION, "2026-01-01");
  std::map<std::string, std::vector<std::string>> commandsOf;
  for (const TCommandSpec& command : Commands()) {
    for (const std::string& note : command.notes) {
      commandsOf[note].emplace_back(command.name);
    }
  }
  const std::size_t notes = page.find("\n.SH \"NOTAS\"\n");
  ASSERT_NE(notes, std::string::npos);
  std::size_t shared = 0;
  for (const auto& [note, commands] : commandsOf) {
    SCOPED_TRACE(note.substr(0, 40));
    EXPECT_EQ(Count(page, AsOnPage(note)), 1U);
    if (commands.size() > 1) {
      ++shared;
      std::string tag;
      for (const std::string& name : commands) {
        tag += (tag.empty() ? "" : ", ") + std::string("\\fB") + AsOnPage(name) + "\\fR";
      }
      EXPECT_GT(page.find(".TP\n" + tag + "\n" + AsOnPage(note) + "\n"), notes);
    }
  }
  EXPECT_GE(shared, 2U);  // --simular of the renaming tools and of the tag writes
  std::set<std::string> pointing;
  for (const auto& [note, commands] : commandsOf) {
    if (commands.size() > 1) {
      pointing.insert(commands.begin(), commands.end());
    }
  }
  EXPECT_EQ(Count(page, "Veja tamb\\[u00E9]m a se\\[u00E7]\\[u00E3]o NOTAS."), pointing.size());
}

// The completion as bash runs it, with bash-completion's helpers, in a folder of its own.
class TCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kBashCompletion)) << "bash-completion is not installed";
    WriteBytes(m_dir / "completion", BashCompletion());
    std::filesystem::create_directory(m_dir / "Musica");
    std::filesystem::create_directory(m_dir / "-pasta");
    WriteBytes(m_dir / "Comp.mp3", "x");
  }

  // The words offered for the last of `words`, sorted, space-separated.
  std::string Offered(const std::vector<std::string>& words) {
    // compopt only works while bash completes a line: here it does nothing.
    std::vector<std::string> argv = {"bash",
                                     "-c",
                                     "cd \"$1\" && source \"$2\" && source completion && shift 2 && "
                                     "compopt() { :; } && "
                                     "COMP_WORDS=(\"$@\") COMP_CWORD=$(($# - 1)) COMP_LINE=\"$*\" "
                                     "COMP_POINT=${#COMP_LINE} && _quarn_m3u_cli && "
                                     "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort",
                                     "bash",
                                     m_dir.Str(),
                                     kBashCompletion};
    argv.insert(argv.end(), words.begin(), words.end());
    const TProcessResult run = RunProcess(argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string offered;
    for (const std::string& line : Lines(run.out)) {
      if (!line.empty()) {
        offered += (offered.empty() ? "" : " ") + line;
      }
    }
    return offered;
  }

  TTempDir m_dir;
};

TEST_F(TCompletionTest, CompletesWhatTheProgramTakes) {
  struct TRow {
    const char* name;
    std::vector<std::string> words;
    std::string offered;
  };
  const TRow rows[] = {
      {"commands", {"quarn-m3u-cli", "re"}, "refazer remover-acentos remover-tag renomear"},
      {"commands after -q", {"quarn-m3u-cli", "-q", "re"}, "refazer remover-acentos remover-tag renomear"},
      {"commands after both quiet options", {"quarn-m3u-cli", "--silencioso", "-q", "maiu"}, "maiusculas"},
      {"program options", {"quarn-m3u-cli", "--"}, "--help --silencioso --version"},
      {"options of a command", {"quarn-m3u-cli", "renomear", ".", "--a"}, "--album --artista"},
      {"options of a command after -q", {"quarn-m3u-cli", "-q", "listas", "--co"}, "--codificacao"},
      {"choices of a value", {"quarn-m3u-cli", "listas", "a", "b", "--codificacao", ""}, "utf8 windows-1252"},
      {"a value without choices", {"quarn-m3u-cli", "-q", "gerar-numeros", ".", "--semente", ""}, ""},
      {"folders", {"quarn-m3u-cli", "maiusculas", "M"}, "Musica"},
      {"a name after --", {"quarn-m3u-cli", "mover", "--", "-p"}, "-pasta"},
      {"v2 fields and files",
       {"quarn-m3u-cli", "editar-tag", "--v2", "a.mp3", "Comp"},
       "Comp.mp3 Compositor="},
      {"v1 fields",
       {"quarn-m3u-cli", "editar-tag", "--v1", "a.mp3", "Co"},
       "CodigoGenero= Comentario= Comp.mp3"},
      {"a field alone", {"quarn-m3u-cli", "editar-tag", "--v2", "a.mp3", "Tit"}, "Titulo="},
      {"the picture of --capa", {"quarn-m3u-cli", "editar-tag", "--v2", "--capa", "Co"}, "Comp.mp3"},
      {"the folder of --extrair-capa", {"quarn-m3u-cli", "mostrar-tag", "--extrair-capa", "M"}, "Musica"},
      {"commands of ajuda", {"quarn-m3u-cli", "ajuda", "ver"}, "ver-tag"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Offered(row.words), row.offered);
  }
}

// Each command, option and quiet word is the label of one branch only ("*" ends each case).
TEST(Completion, NoBranchTwice) {
  std::map<std::string, int> labels;
  for (const std::string& line : Lines(BashCompletion())) {
    const std::size_t start = line.find_first_not_of(' ');
    const std::size_t close = line.find(')');
    if (start == std::string::npos || close == std::string::npos || line[start] == '#' ||
        line.find_first_of("($\"=", start) < close) {
      continue;
    }
    std::istringstream words(line.substr(start, close - start));
    for (std::string word; words >> word;) {
      if (word != "|" && word != "*") {
        ++labels[word];
      }
    }
  }
  for (const auto& [label, count] : labels) {
    EXPECT_EQ(count, 1) << label;
  }
  for (const char* label : {"--mascara", "--codificacao", "-q", "maiusculas", "editar-tag"}) {
    EXPECT_EQ(labels.count(label), 1U) << label;
  }
}
