// SPDX-License-Identifier: GPL-3.0-or-later
// Every box and menu the windows can show speaks Brazilian Portuguese, whatever the locale: the
// error box, the folder dialog, the edit menus of the text boxes.

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "GuiFixture.h"
#include "gui/FolderDialog.h"
#include "gui/Language.h"

namespace {

// The visible words of a menu entry or button: no "&" marks, no shortcut after a tab.
QString Words(QString text) {
  // Keeps only the text before the first tab, so a shortcut suffix is dropped: "Copiar\tCtrl+C"
  // becomes "Copiar"; the next line then turns "&Copiar" into "Copiar".
  text = text.section(QLatin1Char('\t'), 0, 0);
  text.remove(QLatin1Char('&'));
  return text.trimmed();
}

// Runs `look` on the modal box or dialog that `open` shows, then closes it.
void WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& look) {
  // Stays false if the timer never reaches the modal, so the check after open() fails instead of
  // passing silently.
  bool looked = false;
  // A zero timeout queues the callback for the next pass of an event loop, which here is the loop
  // that keeps the modal open while open() has not returned, so the modal is already active when
  // it runs.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // A failed ASSERT returns only from this lambda, leaving looked false for the EXPECT after
    // open() to report.
    ASSERT_NE(modal, nullptr);
    look(modal);
    looked = true;
    // Closing the modal ends its loop, which lets open() return.
    modal->close();
  });
  open();
  EXPECT_TRUE(looked);
}

// Qt's own untranslated words for these menus and dialogs; finding any of them means the
// Portuguese catalogue did not reach that widget.
const QStringList kEnglish = {"Undo", "Redo",   "Cut",    "Copy", "Paste",    "Delete",    "Select All",
                              "OK",   "Cancel", "Choose", "Open", "Look in:", "Directory:"};

}  // namespace

TEST_F(TGuiTest, EditMenusOfEveryTextBoxArePortuguese) {
  Open();
  // Without this catalogue every Portuguese check below would fail, so its absence is reported
  // once with the package to install.
  ASSERT_TRUE(QFile::exists(QtTranslationsFolder() + "/qtbase_pt_BR.qm"))
      << "Qt's Brazilian Portuguese catalogue (qt6-translations-l10n) is missing";
  struct TRow {
    const char* name;
    QWidget* box;
  };
  Main().Memo1->show();
  const TRow rows[] = {{"mask", Main().Edit2},      {"separator", Main().Edit1},
                       {"help text", Main().Memo1}, {"word to replace", Tools().Edit1},
                       {"new word", Tools().Edit2}, {"word to add", Tools().Edit3}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<QMenu> menu;
    // QLineEdit and QPlainTextEdit each declare their own createStandardContextMenu, so the row's
    // widget is cast to its class; the caller owns the returned menu, hence the unique_ptr.
    if (auto* line = qobject_cast<QLineEdit*>(row.box)) {
      menu.reset(line->createStandardContextMenu());
    } else {
      menu.reset(static_cast<QPlainTextEdit*>(row.box)->createStandardContextMenu());
    }
    QStringList words;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) {
        words << Words(action->text());
      }
    }
    EXPECT_TRUE(words.contains("Copiar")) << words.join(", ").toStdString();
    EXPECT_TRUE(words.contains("Selecionar tudo") || words.contains("Selecionar Tudo"))
        << words.join(", ").toStdString();
    for (const QString& word : words) {
      EXPECT_FALSE(kEnglish.contains(word)) << word.toStdString();
    }
  }
}

TEST_F(TGuiTest, ErrorBoxIsPortuguese) {
  Open();
  TQtDialogs dialogs;
  WithModal([&] { dialogs.ShowError(&Main(), "Acesso negado: /música/TODOS.m3u."); },
            [](QWidget* modal) {
              auto* box = qobject_cast<QMessageBox*>(modal);
              ASSERT_NE(box, nullptr);
              EXPECT_EQ(box->windowTitle(), "Quarn - m3u");
              EXPECT_EQ(box->icon(), QMessageBox::Critical);
              EXPECT_EQ(box->text(), "Acesso negado: /música/TODOS.m3u.");
              ASSERT_EQ(box->buttons().size(), 1);
              // The button's word is the catalogue's ("OK" in Portuguese too).
              EXPECT_EQ(Words(box->buttons().front()->text()),
                        Words(QCoreApplication::translate("QPlatformTheme", "OK")));
            });
  // The catalogue is the one in force: a word it changes comes out changed.
  EXPECT_EQ(Words(QCoreApplication::translate("QPlatformTheme", "Cancel")), "Cancelar");
}

TEST_F(TGuiTest, FolderDialogIsPortuguese) {
  Open();
  WithModal([&] { TFolderDialog::Choose(&Main(), "Favor selecionar o diretório de origem.", Dir().Str()); },
            [](QWidget* modal) {
              EXPECT_EQ(modal->windowTitle(), "Favor selecionar o diretório de origem.");
              QStringList words;
              // The dialog's words sit on buttons, labels and check boxes, so all three are
              // gathered before looking for the expected ones and for any English leftover.
              for (const QPushButton* button : modal->findChildren<QPushButton*>()) {
                words << Words(button->text());
              }
              for (const QLabel* label : modal->findChildren<QLabel*>()) {
                words << Words(label->text());
              }
              for (const QCheckBox* box : modal->findChildren<QCheckBox*>()) {
                words << Words(box->text());
              }
              EXPECT_TRUE(words.contains("Selecionar"));
              EXPECT_TRUE(words.contains("Cancelar"));
              EXPECT_TRUE(words.contains("Pasta pessoal"));
              EXPECT_TRUE(words.contains("Nova pasta"));
              EXPECT_TRUE(words.contains("Pasta escolhida:"));
              EXPECT_TRUE(words.contains("Mostrar pastas ocultas"));
              for (const QString& word : words) {
                EXPECT_FALSE(kEnglish.contains(word)) << word.toStdString();
              }
            });
}
