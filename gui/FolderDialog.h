// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own folder choice. It lists the subfolders of one folder at a time by the exact
// bytes of their names, so a folder whose name is not UTF-8 (copied from a Windows disk, or
// made from a Windows-1252 file name) can be chosen like any other; Qt's dialog cannot reach it.
// A path may also be typed or pasted into "Pasta escolhida", with completion of folder names; a
// name typed as the dialog shows it reaches the folder by its bytes.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStringListModel;

// The subfolders of `folder` (links to folders too) by their names' bytes, in the list's order;
// hidden ones (".name") only with `hidden`.
std::vector<std::string> ListSubfolders(const std::string& folder, bool hidden = false);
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
  // What "Selecionar" returns: the path typed into ChoiceBox (TypedPath) when the user changed
  // it; else the selected subfolder, the folder above for "..", or the listed folder.
  std::string Choice() const;
  // The bytes of a path typed as the dialog shows paths: relative to the listed folder unless it
  // begins with "/" ("~" is the home folder); each name as typed (UTF-8) when the folder holds
  // it, else the name there that the dialog shows as typed (a Windows-1252 name).
  std::string TypedPath(const QString& typed) const;
  // Lists the subfolders of `folder`, ".." first except at the root; selects `select` if given.
  void ShowFolder(const std::string& folder, const std::string& select = std::string());
  // The name's bytes at `row` (".." for the way up).
  std::string RowName(int row) const;
  // Opens the folder at `row`: a subfolder, or the parent for "..".
  void OpenRow(int row);
  // Lists the parent folder with the folder just left selected.
  void GoUp();
  // Makes the folder `name` (typed: UTF-8) in the listed folder and selects it; false, with the
  // reason in Message, when it cannot be made.
  bool MakeFolder(const QString& name);
  // Chooses Choice() when it is a folder; else says so in Message and stays open.
  void accept() override;

  // The modal choice: the chosen folder's full path (bytes), or nothing on cancel.
  static std::optional<std::string> Choose(QWidget* parent, const std::string& caption,
                                           const std::string& preselected);

  QLineEdit* ChoiceBox = nullptr;
  QListWidget* FolderList = nullptr;
  QCheckBox* HiddenBox = nullptr;
  QLabel* Message = nullptr;
  QPushButton* HomeButton = nullptr;
  QPushButton* NewFolderButton = nullptr;
  QPushButton* ChooseButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The choice the list's selection makes.
  std::string SelectedChoice() const;
  void ShowChoice();
  void ShowMessage(const QString& text);
  // The folder names that complete what is typed.
  void Complete(const QString& typed);
  // Enter in ChoiceBox: lists the folder typed, or chooses it when it is listed already.
  void OpenTyped();
  // "Nova pasta": asks the name, then MakeFolder.
  void AskNewFolder();

  std::string m_folder;
  std::string m_shown;  // the choice ChoiceBox shows, as bytes, until the user edits it
  QStringListModel* m_completions = nullptr;
};
