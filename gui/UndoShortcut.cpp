// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/UndoShortcut.h"

#include <QKeySequence>
#include <QShortcut>
#include <algorithm>
#include <string>
#include <vector>

#include "core/Undo.h"
#include "fsys/Reach.h"
#include "gui/Look.h"
#include "gui/MainWindow.h"
#include "gui/ToolsWindow.h"
#include "text/NameText.h"

namespace {

// Keeps the order of `names` and turns each stored name into its shown form with DecodeName; only
// the question box uses it.
std::vector<std::string> Decoded(const std::vector<std::string>& names) {
  std::vector<std::string> decoded;
  decoded.reserve(names.size());
  for (const std::string& name : names) {
    decoded.push_back(DecodeName(name));
  }
  return decoded;
}

// "2 arquivos restaurados: a.mp3 e b.mp3.": the count, the words that agree with it, the names.
std::string Counted(std::size_t count, const char* one, const char* many,
                    const std::vector<std::string>& names) {
  // The `count` passed, not the size of `names`, picks the singular or plural words and is handed
  // on to NamesList with the names.
  return FilesCount(count) + (count == 1 ? one : many) + ": " + NamesList(names, count) + ".";
}

// What became of the files: restored, left as they were, passed over; each named, in the order of
// the list the batch worked on (an undo goes the other way, and a redo takes an undo back).
std::string OutcomeText(const TUndoResult& result) {
  // Filled from the report's per-file outcomes; a file whose kind is none of Changed, Failed or
  // Skipped is named in no list.
  std::vector<std::string> restored;
  std::vector<std::string> left;
  std::vector<std::string> skipped;
  // A copy, so that the const report can be turned around; only an undo's files are reversed, a
  // redo's are used as they come.
  std::vector<TFileOutcome> files = result.report.files;
  if (!result.redo) {
    std::reverse(files.begin(), files.end());
  }
  for (const TFileOutcome& file : files) {
    if (file.kind == TFileOutcome::TKind::Changed) {
      // A changed file is named by its target when one is recorded, else by its entry.
      restored.push_back(DecodeName(file.target.empty() ? file.entry : file.target));
    } else if (file.kind == TFileOutcome::TKind::Failed) {
      left.push_back(DecodeName(file.entry));
    } else if (file.kind == TFileOutcome::TKind::Skipped) {
      skipped.push_back(DecodeName(file.entry));
    }
  }
  std::string text = result.redo ? "Refeito" : "Desfeito";
  text += result.resumed ? (result.redo ? " (o refazer interrompido foi concluído): "
                                        : " (o desfazer interrompido foi concluído): ")
                         : ": ";
  // The counts come from the result's own totals, while the names come from the report, so a count
  // and its list are built separately.
  if (result.restored == 0) {
    text += result.redo ? "nenhum arquivo alterado de novo." : "nenhum arquivo restaurado.";
  } else {
    text +=
        Counted(static_cast<std::size_t>(result.restored), result.redo ? " alterado de novo" : " restaurado",
                result.redo ? " alterados de novo" : " restaurados", restored);
  }
  if (result.leftAlone > 0) {
    text += " " + Counted(static_cast<std::size_t>(result.leftAlone),
                          " ficou como estava (alterado depois, apagado ou com o nome antigo ocupado)",
                          " ficaram como estavam (alterados depois, apagados ou com o nome antigo ocupado)",
                          left);
  }
  if (result.skipped > 0) {
    // The reason goes in parentheses after the verb, in both the singular and the plural form.
    const std::string reason = std::string(" (") + kOthersLinkReason + ")";
    text += " " + Counted(static_cast<std::size_t>(result.skipped), (" ignorado" + reason).c_str(),
                          (" ignorados" + reason).c_str(), skipped);
  }
  // When the result says it did not take, the text adds that the journal's action keeps its
  // present state and can be tried again once the conflicts are resolved.
  if (!result.Took()) {
    text += " A execução «" + result.target.journal.action + "» continua " +
            (result.redo ? "desfeita e pode ser refeita" : "valendo e pode ser desfeita") +
            " de novo depois de resolvidos os conflitos.";
  }
  return text;
}

void StepListStack(TFm3u& main, QWidget* parent, bool redo) {
  // Recovery runs before any lookup, so an interrupted run is finished first and the history read
  // next already takes it into account.
  const TRecoveryReport recovered = main.RecoverBeforeBatch();
  const std::string folder = main.FileList().Folder();
  // A run of the same keys killed on this folder: finishing it was this step.
  for (const TUndoResult& finished : recovered.undos) {
    // Only a recovered run in the same direction on this folder counts as this key press; the
    // first one found is reported and nothing more is done.
    if (finished.redo == redo && finished.target.journal.folder == folder) {
      main.Dialogs().Inform(parent, OutcomeText(finished));
      return;
    }
  }
  const std::string shown = DecodeName(folder);
  // Both lookups are keyed by the folder of the list shown in the main window.
  const TUndoTarget next = redo ? RedoTarget(folder) : LastBatch(folder);
  if (!next.found) {
    // A non-empty error means the history was refused; an empty one means there is simply nothing
    // to step.
    if (!next.error.empty()) {
      main.Dialogs().ShowError(parent, "Histórico recusado, nada foi alterado: " + DecodeName(next.error));
    } else {
      main.Dialogs().Inform(parent,
                            std::string(redo ? "Nada a refazer em " : "Nada a desfazer em ") + shown + ".");
    }
    return;
  }
  // In the order of the list the batch worked on: an undo's journal goes the other way.
  std::vector<std::string> names = NamesAfter(redo ? next.undo : next.journal);
  if (redo) {
    std::reverse(names.begin(), names.end());
  }
  // Declining the question returns before any file is touched.
  if (!main.Dialogs().Ask(parent, std::string(redo ? "Refazer «" : "Desfazer «") + next.journal.action +
                                      "» em " + FilesCount(names.size()) + " de " + shown + " (" +
                                      NamesList(Decoded(names)) + ")?")) {
    return;
  }
  TFm3uExtras* tools = main.ToolsWindow();
  // With a tools window the remaining count is shown there; without one, RepaintExposed is called
  // instead.
  const TProgress countDown = [tools](int remaining) {
    if (tools != nullptr) {
      tools->ShowRemaining(remaining);
    } else {
      RepaintExposed();
    }
  };
  const TUndoResult result =
      redo ? RedoLastBatch(folder, false, countDown) : UndoLastBatch(folder, false, countDown);
  // The count-down is set to zero after the run, whatever it last reported.
  countDown(0);
  // The list is read again before any message, so it shows the files as they now are, even when an
  // error box follows.
  main.RereadList();
  // A journal failure is reported before a refused target, and either one replaces the outcome
  // text.
  if (result.report.journalError != 0) {
    main.Dialogs().ShowError(parent, JournalFailureText(result.report.journalError));
    return;
  }
  if (!result.target.found) {
    main.Dialogs().ShowError(parent,
                             "Histórico recusado, nada foi alterado: " + DecodeName(result.target.error));
    return;
  }
  main.Dialogs().Inform(parent, OutcomeText(result));
}

}  // namespace

void InstallUndoShortcut(QWidget* window, TFm3u* main) {
  // WindowShortcut: the key acts only while `window` is the active window.
  auto* undo = new QShortcut(QKeySequence::Undo, window);
  undo->setContext(Qt::WindowShortcut);
  QObject::connect(undo, &QShortcut::activated, window,
                   [main, window] { UndoLastBatchOfList(*main, window); });
  auto* redo = new QShortcut(window);
  // Redo gets two key sequences set explicitly, Ctrl+Shift+Z and Ctrl+Y.
  redo->setKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  redo->setContext(Qt::WindowShortcut);
  QObject::connect(redo, &QShortcut::activated, window,
                   [main, window] { RedoLastBatchOfList(*main, window); });
}

// Both entry points share StepListStack and differ only in its direction flag.
void UndoLastBatchOfList(TFm3u& main, QWidget* parent) { StepListStack(main, parent, false); }

void RedoLastBatchOfList(TFm3u& main, QWidget* parent) { StepListStack(main, parent, true); }
