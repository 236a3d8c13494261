// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of quarn-m3u: --help and --version answered without a display, wrong usage
// told before any window, and a folder or a file opened as "Path" opens a folder.

#include <filesystem>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "gui/StartArgs.h"
#include "support/Process.h"

namespace {

using TAction = TStartArgs::TAction;

// Collects the text of every row of a list widget in order, so two listings compare as one
// QStringList; an empty widget gives an empty list.
QStringList Shown(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) {
    rows << list->item(i)->text();
  }
  return rows;
}

}  // namespace

// Each row gives the arguments ParseStartArgs gets and the action, folder, exit code and message
// it must return. The real file, the dash-named file and the "Música" folder let the folder and
// file rows resolve to paths that exist.
TEST(StartArgs, ReadsTheCommandLine) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", "x");
  // The leading dash makes this name read as an option unless it follows "--".
  WriteBytes(dir / "-b.mp3", "x");
  std::filesystem::create_directory(dir / "Música");
  struct TRow {
    const char* name;
    std::vector<std::string> args;
    TAction action;
    std::string folder;  // Open
    int code;            // Error
    std::string error;
  };
  // A trailing slash and ".." are resolved ("Música/.." gives dir), and a file gives its parent
  // folder. -h and -V win over an unknown option or a folder on either side. After "--" even
  // "--help" is a name. A missing folder exits 1; usage errors exit 2.
  const TRow rows[] = {
      {"nothing: the start folder", {}, TAction::Open, "", 0, ""},
      {"a folder", {dir.Str()}, TAction::Open, dir.Str(), 0, ""},
      {"a folder with a slash after it", {dir / "Música/"}, TAction::Open, dir / "Música", 0, ""},
      {"a folder named through ..", {dir / "Música/.."}, TAction::Open, dir.Str(), 0, ""},
      {"a file: its folder", {dir / "a.mp3"}, TAction::Open, dir.Str(), 0, ""},
      {"a name after --", {"--", dir / "-b.mp3"}, TAction::Open, dir.Str(), 0, ""},
      {"--help", {"--help"}, TAction::Help, "", 0, ""},
      {"-h over an unknown option", {"--nada", "-h"}, TAction::Help, "", 0, ""},
      {"--version", {"--version"}, TAction::Version, "", 0, ""},
      {"-V beside a folder", {dir.Str(), "-V"}, TAction::Version, "", 0, ""},
      {"--help after -- is a name", {"--", "--help"}, TAction::Error, "", 1, "a pasta não existe: --help"},
      {"an unknown option", {"--nada", dir.Str()}, TAction::Error, "", 2, "opção desconhecida: --nada"},
      {"two folders",
       {dir.Str(), dir / "Música"},
       TAction::Error,
       "",
       2,
       "só uma pasta ou um arquivo: " + dir / "Música"},
      {"a folder that is not there",
       {dir / "nada"},
       TAction::Error,
       "",
       1,
       "a pasta não existe: " + dir / "nada"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // All four fields are compared in every row, so Open rows must also carry code 0 and no
    // message, and the other rows an empty folder.
    const TStartArgs start = ParseStartArgs(row.args);
    EXPECT_EQ(start.action, row.action);
    EXPECT_EQ(start.folder, row.folder);
    EXPECT_EQ(start.code, row.code);
    EXPECT_EQ(start.error, row.error);
  }
}

// The program itself, with no display at all: what needs none is answered, the rest is refused.
TEST(StartArgs, ProgramAnswersWithoutADisplay) {
  // A fresh folder, so "nada" inside it surely does not exist.
  TTempDir dir;
  // Only the unknown-option row expects this hint after its message; the missing-folder and
  // no-display rows end at their own line.
  const std::string usage = "Use \"quarn-m3u --help\" para ver o uso.\n";
  struct TRow {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string outStart;
    std::string err;
  };
  const TRow rows[] = {
      {"--help", {"--help"}, 0, StartHelpText(), ""},
      {"-h", {"-h"}, 0, StartHelpText(), ""},
      {"--version", {"--version"}, 0, "quarn-m3u " QUARN_VERSION "\n", ""},
      {"-V", {"-V"}, 0, "quarn-m3u " QUARN_VERSION "\n", ""},
      {"an unknown option", {"--nada"}, 2, "", "quarn-m3u: opção desconhecida: --nada\n" + usage},
      {"a folder that is not there",
       {dir / "nada"},
       1,
       "",
       "quarn-m3u: a pasta não existe: " + dir / "nada" + "\n"},
      {"a folder, and no display",
       {dir.Str()},
       1,
       "",
       "quarn-m3u: não há tela gráfica (DISPLAY); use quarn-m3u-cli --help.\n"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // `env -u` removes DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM from the child's environment,
    // so the binary runs with no display; the row's arguments follow the binary.
    std::vector<std::string> argv = {
        "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", QUARN_GUI_BINARY};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const TProcessResult run = RunProcess(argv);
    EXPECT_EQ(run.exitCode, row.code);
    // rfind(x, 0) == 0 means stdout starts with outStart. An empty outStart matches any output, so
    // the next line adds that empty must mean no output at all.
    EXPECT_EQ(run.out.rfind(row.outStart, 0), 0U) << run.out;
    EXPECT_EQ(run.out.empty(), row.outStart.empty()) << run.out;
    EXPECT_EQ(run.err, row.err);
  }
  // Run with the test's own environment, only to find the licence line after the version line.
  const TProcessResult version = RunProcess({QUARN_GUI_BINARY, "--version"});
  EXPECT_NE(version.out.find("\nLicença GPLv3+: GNU GPL versão 3 ou posterior"), std::string::npos)
      << version.out;
}

// "quarn-m3u PASTA" and "quarn-m3u PASTA/ARQUIVO" leave the window as "Path" choosing PASTA does:
// the source folder, the list by the mask box's mask, the count in the hint.
TEST_F(TGuiTest, FolderOnTheCommandLineOpensAsPathDoes) {
  // Two songs differing in letter case, a text file and a subfolder under "Música", plus one song
  // outside it, so the listing shows what the mask and the folder leave out.
  const std::string music = Dir() / "Música";
  std::filesystem::create_directories(music + "/Ao vivo");
  for (const char* name : {"b.mp3", "A.MP3", "notas.txt"}) {
    WriteBytes(music + "/" + name, "x");
  }
  WriteBytes(Dir() / "elsewhere.mp3", "x");

  // The reference state: start in Dir(), choose "Música" through "Path", then record the source
  // folder, the rows, the hint and the mask.
  Open();  // started in Dir()
  ChoosePath(music);
  const std::string source = Main().SourceDir();
  const QStringList listed = Shown(Main().FileListBox1);
  const QString hint = Main().SpeedButton3->toolTip();
  const std::string mask = Main().FileList().Mask();
  // Pins the reference itself: notas.txt, the subfolder and elsewhere.mp3 are left out, and
  // "A.MP3" sorts before "b.mp3".
  ASSERT_EQ(listed, QStringList({"A.MP3", "b.mp3"}));
  ASSERT_EQ(hint, "Total de arquivos: 2");

  // Three ways to name one folder: the folder, a file in it, and a subfolder followed by "..".
  for (const std::string& arg : {music, music + "/A.MP3", music + "/Ao vivo/.."}) {
    SCOPED_TRACE(arg);
    const TStartArgs start = ParseStartArgs({arg});
    ASSERT_EQ(start.action, TStartArgs::TAction::Open);
    // Each argument reopens the window at the parsed folder and opens it as the program start
    // does; every value recorded after "Path" must then match.
    Open(start.folder);
    Main().OpenFolder(start.folder);
    EXPECT_EQ(Main().SourceDir(), source);
    EXPECT_EQ(Main().FileList().Folder(), source);
    EXPECT_EQ(Main().FileList().Mask(), mask);
    EXPECT_EQ(Shown(Main().FileListBox1), listed);
    EXPECT_EQ(Main().SpeedButton3->toolTip(), hint);
    // "Make" and "Path" go on from there as after a chosen folder.
    EXPECT_TRUE(Dialogs().captions.empty());
  }
}
