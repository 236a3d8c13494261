// SPDX-License-Identifier: GPL-3.0-or-later
// The tag tool buttons of the tools window, clicked over a real folder.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMenu>
#include <filesystem>

#include "GuiFixture.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "store/Rebuild.h"
#include "support/Process.h"
#include "support/StateHome.h"
#include "tests/core/TagFixtures.h"

namespace {

// Shared steps for the tag tool tests: open the main window on Dir() with the tools window shown,
// and check that a run left nothing behind.
class TagToolsWindow : public TGuiTest {
 protected:
  // Open comes first; every test here calls this before clicking a tool.
  void OpenTools() {
    Open();
    ShowTools();
  }
  // After every run: the count-down hidden, the tag objects released.
  void ExpectRunEnded() {
    EXPECT_FALSE(Tools().ContagemP->isVisible());
    EXPECT_EQ(Tools().TagV1, nullptr);
    EXPECT_EQ(Tools().TagV2, nullptr);
  }
};

// One name gives artist, album, track number and title; "Zé - Só" gives only artist and title;
// "Outro" has no separator at all.
TEST_F(TagToolsWindow, SalvarTagWritesTheCheckedVersions) {
  WriteBytes(Dir() / "Banda - Disco - 03 Canção.mp3", AudioFrames(2));
  WriteBytes(Dir() / "Zé - Só.mp3", AudioFrames(2));
  WriteBytes(Dir() / "Outro.mp3", AudioFrames(2));
  OpenTools();

  // Both versions unchecked: the click must leave the bytes as written.
  Tools().CheckBox1->setChecked(false);
  Tools().CheckBox2->setChecked(false);
  Click(Tools().SpeedButton11);
  EXPECT_EQ(ReadBytes(Dir() / "Zé - Só.mp3"), AudioFrames(2));

  // Only v2 checked: no v1 block appears, and the v2 title keeps the "03 " while the track number
  // 3 comes from it.
  Tools().CheckBox2->setChecked(true);
  Click(Tools().SpeedButton11);
  ExpectRunEnded();
  TID3v1 v1;
  TID3v2 v2;
  ASSERT_TRUE(v1.LoadTag(Dir() / "Zé - Só.mp3"));
  EXPECT_FALSE(v1.Present());
  ASSERT_TRUE(v2.LoadTag(Dir() / "Banda - Disco - 03 Canção.mp3"));
  EXPECT_EQ(v2.Title(), "03 Canção");
  EXPECT_EQ(v2.Track(), 3);

  // With v1 checked as well, the footer now carries the artist and title split from "Zé - Só".
  Tools().CheckBox1->setChecked(true);
  Click(Tools().SpeedButton11);
  ASSERT_TRUE(v1.LoadTag(Dir() / "Zé - Só.mp3"));
  EXPECT_EQ(v1.Artist(), "Zé");
  EXPECT_EQ(v1.Title(), "Só");
}

// A file with a v1 footer and no v2 header: Tag1.txt starts with its path and title in CRLF lines,
// and Tag2.txt reads "Sem tag".
TEST_F(TagToolsWindow, VerTagWritesBothReportsOrShowsTheError) {
  WriteBytes(Dir() / "a.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  OpenTools();
  Click(Tools().SpeedButton10);
  ExpectRunEnded();
  EXPECT_EQ(
      ReadBytes(Dir() / "Tag1.txt").rfind("Arquivo:    " + Dir() / "a.mp3" + "\r\nTítulo:     T\r\n", 0), 0U);
  EXPECT_EQ(ReadBytes(Dir() / "Tag2.txt"), "Arquivo:    " + Dir() / "a.mp3" + "\r\nSem tag\r\n\r\n");
  EXPECT_TRUE(Dialogs().errors.empty());

  // A folder in place of Tag2.txt makes writing the report fail: one error box, yet the run still
  // ends with the count-down hidden and the tags released.
  std::filesystem::remove(Dir() / "Tag2.txt");
  ASSERT_EQ(mkdir((Dir() / "Tag2.txt").c_str(), 0755), 0);
  Click(Tools().SpeedButton10);
  ExpectRunEnded();
  EXPECT_EQ(Dialogs().errors.size(), 1U);
}

TEST_F(TagToolsWindow, RenomearRenamesAndRereadsTheList) {
  // The title is stored as Latin-1 bytes; the expected new name shows it as "Canção". With album
  // unchecked the name is artist and title with an upper-case extension, and the untagged 2.mp3
  // keeps its name.
  WriteBytes(Dir() / "1.mp3", AudioFrames(1) + V1Block("Can\xE7\xE3o", "Banda X", "Ao Vivo"));
  WriteBytes(Dir() / "2.mp3", AudioFrames(1));
  OpenTools();
  Tools().CheckBox4->setChecked(false);
  Click(Tools().SpeedButton7);
  ExpectRunEnded();
  EXPECT_EQ(Main().FileList().Entries(), (std::vector<std::string>{"2.mp3", "Banda X - Canção.MP3"}));

  // No field chosen: a silent stop.
  Tools().CheckBox3->setChecked(false);
  // CheckBox4 is still off from above, so artist, album and title are all unchecked.
  Tools().CheckBox5->setChecked(false);
  WriteBytes(Dir() / "3.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  Click(Tools().SpeedButton7);
  EXPECT_TRUE(std::filesystem::exists(Dir() / "3.mp3"));
}

// Three identical tags give three pairs, a with b, a with c, b with c, each pair ended by a blank
// line.
TEST_F(TagToolsWindow, CompararTagsWritesThePairsOrShowsTheError) {
  WriteBytes(Dir() / "a.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  WriteBytes(Dir() / "b.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  WriteBytes(Dir() / "c.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  OpenTools();
  Tools().CheckBox7->setChecked(false);
  Click(Tools().SpeedButton17);
  ExpectRunEnded();
  EXPECT_EQ(ReadBytes(Dir() / "Duplicidades.txt"),
            "a.mp3\r\nb.mp3\r\n\r\na.mp3\r\nc.mp3\r\n\r\nb.mp3\r\nc.mp3\r\n\r\n");

  // The folder in place of the report turns the write into one error box.
  std::filesystem::remove(Dir() / "Duplicidades.txt");
  ASSERT_EQ(mkdir((Dir() / "Duplicidades.txt").c_str(), 0755), 0);
  Click(Tools().SpeedButton17);
  EXPECT_EQ(Dialogs().errors.size(), 1U);
}

// "Comparar o som (mesma gravação)" on the right-click menu of "Comparar Tags": two encodings of
// one piece form one group in the report, a file without sound is named in the error box.
TEST_F(TagToolsWindow, CompareSoundFindsTheSameRecordingUnderAnotherName) {
  // Twelve plucked notes of 0.7 s each, one mono 44.1 kHz WAV, encoded at 256 and 96 kbit/s under
  // unrelated names; without sox or lame the test is skipped.
  const TTempDir sound;
  const std::string wav = sound / "p.wav";
  std::vector<std::string> sox = {"sox", "-n", "-r", "44100", "-c", "1", wav};
  for (const char* note : {"C4", "G4", "E5", "A4", "D4", "B4", "F4", "C5", "E4", "G5", "A4", "D5"}) {
    // Each note adds one synth effect followed by ":", which separates sox effect chains; the
    // pop_back drops the last ":".
    sox.insert(sox.end(), {"synth", "0.7", "pluck", note, ":"});
  }
  sox.pop_back();
  if (RunProcess(sox).exitCode != 0 ||
      RunProcess({"lame", "--quiet", "-b", "256", wav, Dir() / "Chico - Canção.mp3"}).exitCode != 0 ||
      RunProcess({"lame", "--quiet", "-b", "96", wav, Dir() / "faixa 03.mp3"}).exitCode != 0) {
    GTEST_SKIP() << "sox or lame could not make the sound";
  }
  // An .mp3 name holding text, to be named in the error box while the report is still written.
  WriteBytes(Dir() / "texto.mp3", "sem som");
  // Points the cache inside the temporary folder so whatever the comparison caches stays there;
  // unset at the end.
  setenv("XDG_CACHE_HOME", (sound / "cache").c_str(), 1);
  OpenTools();
  // The sound comparison is reached only through the right-click menu of "Comparar Tags", found by
  // its object names.
  EXPECT_EQ(Tools().SpeedButton17->contextMenuPolicy(), Qt::CustomContextMenu);
  auto* menu = Tools().findChild<QMenu*>(QStringLiteral("SomMenu"));
  ASSERT_NE(menu, nullptr);
  auto* compare = menu->findChild<QAction*>(QStringLiteral("CompararSom"));
  ASSERT_NE(compare, nullptr);
  EXPECT_EQ(compare->text(), QStringLiteral("Comparar o som (mesma gravação)"));
  compare->trigger();
  ExpectRunEnded();
  const std::string report = ReadBytes(Dir() / "Duplicidades de áudio.txt");
  // The 256 kbit/s copy is listed first in group 1 of two files; each file line continues with " |
  // 0:".
  EXPECT_EQ(report.rfind(
                "Gravação 1 (2 arquivos; o primeiro é o que vale manter):\r\n  Chico - Canção.mp3 | 0:", 0),
            0U)
      << report;
  EXPECT_NE(report.find("\r\n  faixa 03.mp3 | 0:"), std::string::npos) << report;
  ASSERT_EQ(Dialogs().errors.size(), 1U);
  EXPECT_NE(Dialogs().errors[0].find("texto.mp3: não é áudio MPEG"), std::string::npos)
      << Dialogs().errors[0];

  // Without a failure, where the report is and what it found.
  std::filesystem::remove(Dir() / "texto.mp3");
  // Rereads the list after removing texto.mp3, so the second run has only the two encodings and
  // reports by a note instead of an error.
  Main().RereadList();
  compare->trigger();
  ASSERT_EQ(Dialogs().notes.size(), 1U);
  EXPECT_EQ(Dialogs().notes[0],
            "1 gravação com cópias entre 2 arquivos: " + Dir() / "Duplicidades de áudio.txt" + ".");
  unsetenv("XDG_CACHE_HOME");
}

// Counts the times a widget is shown.
class TShowCount : public QObject {
 public:
  // Installs itself as an event filter on construction and removes itself on destruction, so the
  // widget must outlive it; copying is deleted so the filter is removed only once.
  explicit TShowCount(QWidget* widget) : m_widget(widget) { m_widget->installEventFilter(this); }
  ~TShowCount() override { m_widget->removeEventFilter(this); }
  TShowCount(const TShowCount&) = delete;
  TShowCount& operator=(const TShowCount&) = delete;
  int shows = 0;

 protected:
  // Counts Show events of the watched widget only and returns false, so the widget still gets
  // every event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_widget && event->type() == QEvent::Show) {
      ++shows;
    }
    return false;
  }

 private:
  QWidget* m_widget;
};

// Root bypasses folder permissions, so for root the folder becomes a tmpfs that is remounted
// read-only; other users lose the write bit instead.
TEST_F(TagToolsWindow, CompararTagsInAReadOnlyFolderStopsBeforeReadingATag) {
  const std::string music = Dir() / "Música";
  std::filesystem::create_directory(music);
  // Root is refused by a read-only mount only; others by the folder's permissions.
  struct TMount {
    std::string path;
    bool mounted = false;
    // Detaches the mount when the test leaves scope, also after a failed assert or a skip.
    ~TMount() {
      if (mounted) {
        umount2(path.c_str(), MNT_DETACH);
      }
    }
  } guard{music};
  if (geteuid() == 0) {
    // Mounted before the songs are written, so they land on the tmpfs.
    guard.mounted = mount("tmpfs", music.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!guard.mounted) {
      GTEST_SKIP() << "root without a tmpfs mount: access cannot be denied here";
    }
  }
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
    WriteBytes(music + "/" + name, AudioFrames(1) + V1Block("T", "A", "L"));
  }
  if (geteuid() == 0) {
    // Read-only only after the four songs exist.
    ASSERT_EQ(mount("tmpfs", music.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
  } else {
    // Read and search only: the songs can be listed and read, but no file can be created in the
    // folder.
    std::filesystem::permissions(music,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  Open(music);
  ShowTools();
  // Counting starts before the click, so any showing during the run is caught.
  TShowCount countDown(Tools().ContagemP);
  Click(Tools().SpeedButton17);
  EXPECT_EQ(Dialogs().errors, std::vector<std::string>{"Acesso negado: " + music + "/Duplicidades.txt."});
  // The report is created first: no file was read, so the count-down never showed.
  EXPECT_EQ(countDown.shows, 0);
  ExpectRunEnded();
}

}  // namespace

// A copy into a hard-linked file cut short in another folder after the list was read: "Salvar Tag"
// finishes it before its batch reads the file through its other name, then writes its own tag.
TEST_F(TagToolsWindow, SalvarTagFinishesACopyCutShortElsewhereFirst) {
  const std::string name = Dir() / "Abba - Gold - 02 Sos.mp3";
  const std::string audio = AudioFrames(4);
  WriteBytes(name, audio);
  OpenTools();
  // A second folder with its own state home, so any rebuild record the store keeps lands under
  // other/state.
  TTempDir other;
  const TStateHome state(other / "state");
  const std::string otherName = other / "Abba - Gold - 01 Sos.mp3";
  // A hard link: both names share one file, so a write through otherName changes what name holds.
  ASSERT_EQ(link(name.c_str(), otherName.c_str()), 0);
  RebuildSeam().namedTemps = true;
  // Fails only the step before the copy back: it writes the first half of the rebuild temp over
  // otherName, then returns EIO; every other step returns 0 and goes on.
  RebuildSeam().fault = [&otherName, &other](TRebuildStep step, std::size_t) {
    if (step != TRebuildStep::BeforeCopyBack) {
      return 0;
    }
    for (const auto& entry : std::filesystem::directory_iterator(other.Path())) {
      if (entry.path().filename().string().rfind(".quarn-rebuild-", 0) == 0) {
        const std::string content = ReadBytes(entry.path().string());
        WriteBytes(otherName, content.substr(0, content.size() / 2));  // the copy cut short
      }
    }
    return EIO;
  };
  TID3v2 tag;
  tag.SetTitle("Velho");
  // The failed store leaves the shared file cut short, which the size check below confirms through
  // the other name.
  EXPECT_FALSE(tag.StoreTag(otherName));
  // Resets the seam so the click below runs without faults.
  RebuildSeam() = TRebuildSeam();
  ASSERT_NE(ReadBytes(name).size(), audio.size());

  // v2 only, as the title read back below is a v2 title.
  Tools().CheckBox1->setChecked(false);
  Tools().CheckBox2->setChecked(true);
  Click(Tools().SpeedButton11);
  ExpectRunEnded();
  TID3v2 v2;
  ASSERT_TRUE(v2.LoadTag(name));
  // The title comes from this name's "02 Sos", not from the tag tried through the other name.
  EXPECT_EQ(v2.Title(), "02 Sos");
  const std::string bytes = ReadBytes(name);
  ASSERT_GT(bytes.size(), audio.size());
  // The file still ends with the full original audio, after a tag that made it longer.
  EXPECT_EQ(bytes.substr(bytes.size() - audio.size()), audio);
  EXPECT_EQ(ReadBytes(otherName), bytes);
  // Only the song and the state folder remain in the other folder, so no rebuild temp is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.Path()), {}), 2);  // the song, the state
  EXPECT_TRUE(std::filesystem::is_empty(other / "state/quarn-m3u/rebuilds"));
}
