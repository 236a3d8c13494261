// SPDX-License-Identifier: GPL-3.0-or-later
// The renaming tools of the tools window: case, words, accents (and the repair of garbled tags, on
// the same button's menu), number prefixes, performer folders.
// Each handler reads its controls, runs the tool with the count-down and re-reads the list; then
// the error box tells the files that failed, or that the run was given up for its history.

#include <QLineEdit>
#include <QToolButton>
#include <cstdint>
#include <vector>

#include "core/AccentNames.h"
#include "core/AccentTags.h"
#include "core/NameTransforms.h"
#include "core/NumberPrefixes.h"
#include "core/PerformerFolders.h"
#include "core/RenameRun.h"
#include "gui/ToolsWindow.h"

namespace {

// The numbers of the last draw, one per list position.
std::vector<std::int32_t> PrefixNumbers;

TProgress CountDown(TFm3uExtras& window) {
  return [&window](int remaining) { window.ShowRemaining(remaining); };
}

// Applies the plan with `button` disabled (when given), then re-reads the list.
void RunPlan(TFm3uExtras& window, QToolButton* button, const TRenamePlan& plan) {
  if (button != nullptr) {
    button->setEnabled(false);
  }
  const TRunReport report = ApplyRenamePlan(plan, CountDown(window));
  if (button != nullptr) {
    button->setEnabled(true);
  }
  window.RereadList();
  window.ShowRunEnd(report);
}

void RunTransform(TFm3uExtras& window, QToolButton* button, TTransformOptions options) {
  const TToolInput input = window.ListInput();
  if (input.entries.empty() || !AreWordsAccepted(options)) {
    return;
  }
  RunPlan(window, button, PlanNameTransform(input, options));
}

}  // namespace

// "MAIÚSCULAS"
void TFm3uExtras::SpeedButton1Click() { RunTransform(*this, SpeedButton1, {TNameTransform::Upper, "", ""}); }

// "minúsculas"
void TFm3uExtras::SpeedButton2Click() { RunTransform(*this, SpeedButton2, {TNameTransform::Lower, "", ""}); }

// "Maiúsculas e Minúsculas"
void TFm3uExtras::SpeedButton3Click() {
  RunTransform(*this, SpeedButton3, {TNameTransform::Capitalize, "", ""});
}

// "Substituir": the first Edit1 by Edit2.
void TFm3uExtras::SpeedButton4Click() {
  RunTransform(*this, SpeedButton4,
               {TNameTransform::Replace, Edit1->text().toStdString(), Edit2->text().toStdString()});
}

// "Acrescentar antes": Edit3 before the name.
void TFm3uExtras::SpeedButton5Click() {
  RunTransform(*this, SpeedButton5, {TNameTransform::Prepend, "", Edit3->text().toStdString()});
}

// "Remover Acentos"
void TFm3uExtras::SpeedButton6Click() {
  RunTransform(*this, SpeedButton6, {TNameTransform::RemoveAccents, "", ""});
}

void TFm3uExtras::RepairAccentNames() {
  const TToolInput input = ListInput();
  if (input.entries.empty()) {
    return;
  }
  RunPlan(*this, SpeedButton6, PlanAccentNames(input).plan);
}

// The tags' repair, as the tag tools run: the count-down, then the list re-read (the files may
// have been rebuilt) and the error box.
void TFm3uExtras::RepairAccentTags() {
  const TToolInput input = ListInput();
  if (input.entries.empty()) {
    return;
  }
  SpeedButton6->setEnabled(false);
  const TAccentTagsRun run = ::RepairAccentTags(input, false, CountDown(*this));
  SpeedButton6->setEnabled(true);
  RereadList();
  ShowRunEnd(run.report);
}

// "Gerar 0000 antes": the draw runs with the button still enabled.
void TFm3uExtras::SpeedButton8Click() {
  const TToolInput input = ListInput();
  if (input.entries.empty()) {
    return;
  }
  DrawPrefixNumbers();
  RunPlan(*this, SpeedButton8, PlanAddPrefixes(input, PrefixNumbers));
}

// "Apagar 0000 antes"
void TFm3uExtras::SpeedButton9Click() {
  const TToolInput input = ListInput();
  if (input.entries.empty()) {
    return;
  }
  RunPlan(*this, SpeedButton9, PlanRemovePrefixes(input));
}

// "Criar diretórios e mover": the button stays enabled.
void TFm3uExtras::SpeedButton16Click() {
  const TToolInput input = ListInput();
  if (input.entries.empty()) {
    return;
  }
  RunPlan(*this, nullptr, PlanPerformerFolders(input, SeparatorText()));
}

// A list over a tree gets a draw for each folder, as the command line's gerar-numeros does.
void TFm3uExtras::DrawPrefixNumbers() {
  PrefixNumbers = DrawPrefixNumbersPerFolder(ListInput().entries, PrefixSeedNow(), CountDown(*this));
}
