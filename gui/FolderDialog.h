// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own folder choice. It lists the subfolders of one folder at a time by the exact
// bytes of their names, so a folder whose name is not UTF-8 (copied from a Windows disk, or
// made from a Windows-1252 file name) can be chosen like any other; Qt's dialog cannot reach it.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

// The subfolders of `folder` (links to folders too) by their names' bytes, in the list's order.
std::vector<std::string> ListSubfolders(const std::string& folder);
// A path shown to the user: each part decoded as file names are.
QString DisplayPath(const std::string& path);

class TFolderDialog : public QDialog {
  Q_OBJECT

 public:
  // Opens on the folder that holds `preselected`, with it selected, when `preselected` names a
  // folder; else on `start`, with nothing selected.
  TFolderDialog(QWidget* parent, const QString& caption, const std::string& preselected,
                const std::string& start);

  // The folder whose subfolders are listed.
  const std::string& Folder() const { return m_folder; }
  // What "Selecionar" returns: the selected subfolder, else the listed folder.
  std::string Choice() const;
  // Lists the subfolders of `folder`, ".." first except at the root; selects `select` if given.
  void ShowFolder(const std::string& folder, const std::string& select = std::string());
  // The name's bytes at `row` (".." for the way up).
  std::string RowName(int row) const;
  // Opens the folder at `row`: a subfolder, or the parent for "..".
  void OpenRow(int row);
  // Lists the parent folder with the folder just left selected.
  void GoUp();

  // The modal choice: the chosen folder's full path (bytes), or nothing on cancel.
  static std::optional<std::string> Choose(QWidget* parent, const std::string& caption,
                                           const std::string& preselected);

  QLineEdit* ChoiceBox = nullptr;
  QListWidget* FolderList = nullptr;
  QPushButton* HomeButton = nullptr;
  QPushButton* ChooseButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowChoice();

  std::string m_folder;
};
