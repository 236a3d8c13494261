// SPDX-License-Identifier: GPL-3.0-or-later
// The tag tools of the tools window: tags from names, tag report, rename from tags, duplicates.
// Each handler reads its check boxes, makes the tag objects for the run, runs the tool with the
// count-down and releases the objects; then the error box tells the files that failed, the report
// that could not be written, or that the run was given up for its history.

#include <QCheckBox>

#include "core/DuplicateAudio.h"
#include "core/DuplicateTags.h"
#include "core/RenameFromTags.h"
#include "core/TagReport.h"
#include "core/TagsFromNames.h"
#include "fsys/Paths.h"
#include "gui/MainWindow.h"
#include "gui/ToolsWindow.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"

namespace {

// The tag objects live for one run, also when it stops early.
class TTagRun {
 public:
  TTagRun(TFm3uExtras& window, bool withV2) : m_window(window) {
    m_window.TagV1 = std::make_unique<TID3v1>();
    if (withV2) {
      m_window.TagV2 = std::make_unique<TID3v2>();
    }
  }
  ~TTagRun() {
    m_window.TagV1.reset();
    m_window.TagV2.reset();
  }
  TTagRun(const TTagRun&) = delete;
  TTagRun& operator=(const TTagRun&) = delete;

 private:
  TFm3uExtras& m_window;
};

}  // namespace

// "Salvar Tag"
void TFm3uExtras::SpeedButton11Click() {
  const TTagsFromNamesOptions options{CheckBox1->isChecked(), CheckBox2->isChecked()};
  if (!options.v1 && !options.v2) {
    return;
  }
  TTagRun run(*this, true);
  const TRunReport report = TagsFromNames(
      ListInput(), options, [this](int n) { ShowRemaining(n); }, *TagV1, *TagV2);
  ShowRunEnd(report);
}

// "Ver Tag"
void TFm3uExtras::SpeedButton10Click() {
  TTagRun run(*this, true);
  const TRunReport report = TagReport(
      ListInput(), [this](int n) { ShowRemaining(n); }, *TagV1, *TagV2);
  ShowRunEnd(report);
}

// "Renomear"
void TFm3uExtras::SpeedButton7Click() {
  TRenameFromTagsOptions options;
  options.artist = CheckBox3->isChecked();
  options.album = CheckBox4->isChecked();
  options.title = CheckBox5->isChecked();
  if (!options.artist && !options.album && !options.title) {
    return;
  }
  TRunReport report;
  {
    TTagRun run(*this, false);
    report = RenameFromTags(
        ListInput(), options, [this](int n) { ShowRemaining(n); }, *TagV1);
  }
  RereadList();
  ShowRunEnd(report);
}

// "Comparar Tags"
void TFm3uExtras::SpeedButton17Click() {
  const TDuplicateOptions options{CheckBox6->isChecked(), CheckBox7->isChecked()};
  TTagRun run(*this, true);
  const TRunReport report = DuplicateTags(
      ListInput(), options, [this](int n) { ShowRemaining(n); }, *TagV1, *TagV2);
  ShowRunEnd(report);
}

// "Comparar o som (mesma gravação)", of the right-click menu of "Comparar Tags": the copies of one
// recording, found by their sound; the report's place and how many were found are told.
void TFm3uExtras::CompareAudio() {
  const TToolInput input = ListInput();
  if (input.entries.empty()) {
    return;
  }
  const TAudioReport found = DuplicateAudio(input, TAudioOptions{}, [this](int n) { ShowRemaining(n); });
  ShowRunEnd(found.run);
  if (found.run.Failures() == 0 && !found.run.stoppedByError && m_main != nullptr) {
    const std::size_t groups = found.groups.size();
    m_main->Dialogs().Inform(this, (groups == 1 ? std::string("1 gravação com cópias")
                                                : std::to_string(groups) + " gravações com cópias") +
                                       " entre " + std::to_string(input.entries.size()) +
                                       " arquivos: " + JoinPath(input.folder, kAudioDuplicateReport) + ".");
  }
}
