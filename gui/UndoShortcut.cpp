#include "gui/UndoShortcut.h"

#include <QKeySequence>
#include <QShortcut>
#include <string>

#include "core/Undo.h"
#include "fsys/Reach.h"
#include "gui/MainWindow.h"
#include "gui/ToolsWindow.h"
#include "text/NameText.h"

namespace {

std::string Files(std::size_t n) { return std::to_string(n) + (n == 1 ? " arquivo" : " arquivos"); }

}  // namespace

void InstallUndoShortcut(QWidget* window, TFm3u* main) {
  auto* shortcut = new QShortcut(QKeySequence::Undo, window);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, window,
                   [main, window] { UndoLastBatchOfList(*main, window); });
}

void UndoLastBatchOfList(TFm3u& main, QWidget* parent) {
  main.RecoverBeforeBatch();
  const std::string folder = main.FileList().Folder();
  const std::string shown = DecodeName(folder);
  const TUndoTarget last = LastBatch(folder);
  if (!last.found) {
    if (!last.error.empty()) {
      main.Dialogs().ShowError(parent, "Histórico recusado, nada foi alterado: " + DecodeName(last.error));
    } else {
      main.Dialogs().Inform(parent, "Nada a desfazer em " + shown + ".");
    }
    return;
  }
  if (!main.Dialogs().Ask(parent, "Desfazer «" + last.journal.action + "» em " +
                                      Files(last.journal.entries.size()) + " de " + shown + "?")) {
    return;
  }
  TFm3uExtras* tools = main.ToolsWindow();
  const TUndoResult result = UndoLastBatch(folder, false, [tools](int remaining) {
    if (tools != nullptr) {
      tools->ShowRemaining(remaining);
    }
  });
  if (tools != nullptr) {
    tools->ShowRemaining(0);
  }
  main.RereadList();
  if (result.report.journalError != 0) {
    main.Dialogs().ShowError(parent, JournalFailureText(result.report.journalError));
    return;
  }
  if (!result.target.found) {
    main.Dialogs().ShowError(parent,
                             "Histórico recusado, nada foi alterado: " + DecodeName(result.target.error));
    return;
  }
  std::string text = "Desfeito: " + Files(static_cast<std::size_t>(result.restored)) + " restaurado" +
                     (result.restored == 1 ? "." : "s.");
  if (result.leftAlone > 0) {
    text += " " + Files(static_cast<std::size_t>(result.leftAlone)) +
            (result.leftAlone == 1 ? " ficou como estava" : " ficaram como estavam") +
            " (alterado depois, apagado ou com o nome antigo ocupado).";
  }
  if (result.skipped > 0) {
    text += " " + Files(static_cast<std::size_t>(result.skipped)) +
            (result.skipped == 1 ? " ignorado" : " ignorados") + " (" + kOthersLinkReason + ").";
  }
  main.Dialogs().Inform(parent, text);
}
