#include "gui/Dialogs.h"

#include <QMessageBox>

#include "gui/FolderDialog.h"

std::optional<std::string> TQtDialogs::ChooseFolder(QWidget* parent, const std::string& caption,
                                                    const std::string& preselected) {
  return TFolderDialog::Choose(parent, caption, preselected);
}

void TQtDialogs::ShowError(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  box.exec();
}
