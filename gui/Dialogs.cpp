#include "gui/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

std::optional<std::string> TQtDialogs::ChooseFolder(QWidget* parent, const std::string& caption,
                                                    const std::string& preselected) {
  const QString chosen =
      QFileDialog::getExistingDirectory(parent, QString::fromStdString(caption),
                                        QString::fromStdString(preselected), QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) {
    return std::nullopt;
  }
  // The file system's own bytes, so a folder whose name is not UTF-8 stays reachable.
  const QByteArray bytes = QFile::encodeName(chosen);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TQtDialogs::ShowError(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  box.exec();
}
