// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Dialogs.h"

#include <QMessageBox>

#include "gui/FolderDialog.h"

// Hands the choice to TFolderDialog::Choose, which opens on the working folder when `preselected`
// is empty or not a folder; cancelling gives no value.
std::optional<std::string> TQtDialogs::ChooseFolder(QWidget* parent, const std::string& caption,
                                                    const std::string& preselected) {
  return TFolderDialog::Choose(parent, caption, preselected);
}

void TQtDialogs::ShowError(QWidget* parent, const std::string& text) {
  // The box is modal and blocks until OK is pressed; `text` is taken as UTF-8.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  box.exec();
}

bool TM3uDialogs::Ask(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(ApplicationTitle), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  // No is the default button, so Enter without a choice answers no; closing the box also gives
  // false, since exec() then returns something other than Yes.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

// A plain information box with the same caption and a single OK button, blocking like ShowError.
void TM3uDialogs::Inform(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(ApplicationTitle), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  box.exec();
}
