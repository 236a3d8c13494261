// SPDX-License-Identifier: GPL-3.0-or-later
// The tag tools open a file the listing saw as regular without a stat first. By the time it is
// opened the name may lead to anything: every tool then does what it does without that mark.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/DuplicateTags.h"
#include "core/FileList.h"
#include "core/TagReport.h"
#include "core/TagsFromNames.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

const char* KindName(TFileOutcome::TKind kind) {
  switch (kind) {
    case TFileOutcome::TKind::Changed:
      return "Changed";
    case TFileOutcome::TKind::Unchanged:
      return "Unchanged";
    case TFileOutcome::TKind::Skipped:
      return "Skipped";
    case TFileOutcome::TKind::Failed:
      return "Failed";
  }
  return "?";
}

std::string Outcomes(const TRunReport& report) {
  std::string text;
  for (const TFileOutcome& file : report.files) {
    text += file.entry + ": " + KindName(file.kind) + " (" + file.reason + ")\n";
  }
  return text;
}

// What each listed name leads to when the tool opens it; every one was a regular file when the
// folder was listed.
struct TSwap {
  const char* entry;
  std::function<void(const std::string& path)> make;
};

std::vector<TSwap> Swaps() {
  const std::string audio = AudioFrames(2);
  const std::string tagged =
      Tag2(Text23("TIT2", "Igual") + Text23("TPE1", "Banda")) + audio + V1Block("Igual", "Banda", "Disco");
  return {
      {"A - B - fifo.mp3", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"A - B - pasta.mp3", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
      {"A - B - sumiu.mp3", [](const std::string&) {}},
      {"A - B - link.mp3",
       [](const std::string& p) {
         ASSERT_EQ(mkfifo((p + ".fifo").c_str(), 0644), 0);
         ASSERT_EQ(symlink((p + ".fifo").c_str(), p.c_str()), 0);
       }},
      {"A - B - curto.mp3", [](const std::string& p) { WriteBytes(p, "12345"); }},
      {"A - B - um.mp3", [tagged](const std::string& p) { WriteBytes(p, tagged); }},
      {"A - B - dois.mp3", [tagged](const std::string& p) { WriteBytes(p, tagged); }},
      {"A - B - limpo.mp3", [audio](const std::string& p) { WriteBytes(p, audio); }},
  };
}

// A folder of the swapped names and the input of a run over it, marked as the listing saw it
// (every entry regular) or without marks.
TToolInput MakeFolder(const TTempDir& dir, bool marked) {
  TToolInput input{dir.Str(), {}};
  for (const TSwap& swap : Swaps()) {
    swap.make(dir / swap.entry);
    input.entries.push_back(swap.entry);
  }
  if (marked) {
    input.listedRegular.assign(input.entries.size(), true);
  }
  return input;
}

TEST(ListedRegular, EveryToolDoesWhatItDoesWithoutTheMark) {
  struct TRow {
    const char* name;
    // Runs the tool; gives its outcomes and the files it leaves, as text.
    std::function<std::string(const TToolInput& input)> run;
    const char* part;  // some of what it gives
  };
  const TRow rows[] = {
      {"salvar-tag",
       [](const TToolInput& input) {
         TID3v1 v1;
         TID3v2 v2;
         std::string text = Outcomes(TagsFromNames(input, {}, nullptr, v1, v2));
         for (const std::string& entry : input.entries) {
           const std::string path = input.folder + "/" + entry;
           struct stat info {};
           if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
             text += entry + ": " + ReadBytes(path).substr(0, 200) + "\n";
           }
         }
         return text;
       },
       "A - B - fifo.mp3: Skipped (não é um arquivo comum)"},
      {"ver-tag",
       [](const TToolInput& input) {
         TID3v1 v1;
         TID3v2 v2;
         // The "Arquivo:" lines name the folder: the two runs' folders differ.
         std::string text = Outcomes(TagReport(input, nullptr, v1, v2));
         text += ReadBytes(input.folder + "/Tag1.txt") + ReadBytes(input.folder + "/Tag2.txt");
         std::string relative;
         for (std::size_t at = 0, next = 0; at < text.size(); at = next) {
           next = text.find(input.folder, at);
           relative += text.substr(at, next - at);
           next = next == std::string::npos ? text.size() : next + input.folder.size();
         }
         return relative;
       },
       "Arquivo:    /A - B - um.mp3\r\nTítulo:     Igual"},
      {"comparar-tags",
       [](const TToolInput& input) {
         TID3v1 v1;
         TID3v2 v2;
         const std::string text = Outcomes(DuplicateTags(input, {}, nullptr, v1, v2));
         return text + ReadBytes(input.folder + "/Duplicidades.txt");
       },
       "A - B - um.mp3\r\nA - B - dois.mp3\r\n\r\nA - B - um.mp3\r\nA - B - dois.mp3\r\n"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir plainDir;
    TTempDir markedDir;
    const std::string plain = row.run(MakeFolder(plainDir, false));
    const std::string marked = row.run(MakeFolder(markedDir, true));
    EXPECT_EQ(marked, plain);
    EXPECT_NE(plain.find(row.part), std::string::npos) << plain;
  }
}

// The outcomes of salvar-tag for the swapped names: a FIFO, a link to one and a folder are passed
// over without blocking, and only the regular files are tagged.
TEST(ListedRegular, SwappedNamesArePassedOverByRule) {
  TTempDir dir;
  const TToolInput input = MakeFolder(dir, true);
  TID3v1 v1;
  TID3v2 v2;
  const TRunReport report = TagsFromNames(input, {}, nullptr, v1, v2);
  EXPECT_EQ(Outcomes(report),
            "A - B - fifo.mp3: Skipped (não é um arquivo comum)\n"
            "A - B - pasta.mp3: Skipped (é uma pasta)\n"
            "A - B - sumiu.mp3: Failed (não foi possível gravar as tags v1 e v2: arquivo não encontrado)\n"
            "A - B - link.mp3: Skipped (não é um arquivo comum)\n"
            "A - B - curto.mp3: Skipped (arquivo curto demais para a tag)\n"
            "A - B - um.mp3: Changed ()\n"
            "A - B - dois.mp3: Changed ()\n"
            "A - B - limpo.mp3: Changed ()\n");
}

// The marks a listing gives are those the tag tools may trust: a name's kind as the folder said.
TEST(ListedRegular, ListingMarksOnlyRegularFiles) {
  TTempDir dir;
  WriteBytes(dir / "b.mp3", "");
  ASSERT_EQ(mkfifo((dir / "a.mp3").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "c.mp3").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir / "b.mp3").c_str(), (dir / "d.mp3").c_str()), 0);
  std::vector<bool> regular;
  EXPECT_EQ(ListFolder(dir.Str(), "*.mp3", regular),
            (std::vector<std::string>{"[c.mp3]", "a.mp3", "b.mp3", "d.mp3"}));
  EXPECT_EQ(regular, (std::vector<bool>{false, false, true, false}));
}

}  // namespace
