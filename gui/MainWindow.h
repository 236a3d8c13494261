// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window "m3u" (unit m3uU): source folder, mask, separator, the file list, the help
// text, the tools window and "Make".

#include <QWidget>
#include <memory>
#include <string>

#include "core/FileList.h"
#include "core/Recovery.h"
#include "gui/Dialogs.h"

class QCloseEvent;
class QFrame;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QResizeEvent;
class QShowEvent;
class QToolButton;
class TOuterFrame;
class TFm3uExtras;

class TFm3u : public QWidget {
  Q_OBJECT

 public:
  // The list takes `startFolder` and the mask "*.mp3"; it lists when the window first shows.
  explicit TFm3u(std::string startFolder,
                 std::unique_ptr<TM3uDialogs> dialogs = std::make_unique<TQtDialogs>());
  ~TFm3u() override;

  const TFileList& FileList() const { return m_fileList; }
  // Lists the folder afresh with the current mask and shows the result.
  void RereadList();
  // What "Path" does with the folder chosen: the source folder, listed by the mask box's mask.
  void OpenFolder(const std::string& folder);
  // The right-click menu of "Path", "Incluir subpastas": the list holds the files of the whole
  // tree below the folder, each by its path from it; every tool and Make work on that list. A
  // folder of the tree that cannot be read is told in the error box.
  void IncludeSubfolders(bool include);
  // Before a batch: finishes the work killed runs left half done, in any folder
  // (RecoverInterruptedWork); the list is read afresh when that changed anything. Returns what it
  // did.
  TRecoveryReport RecoverBeforeBatch();
  const std::string& SourceDir() const { return m_sourceDir; }
  const std::string& TargetDir() const { return m_targetDir; }
  // The error box (through the seam) with `text`.
  void ShowError(const std::string& text);
  TM3uDialogs& Dialogs() { return *m_dialogs; }

  // The tools window registers itself here when it is created.
  void AttachToolsWindow(TFm3uExtras* tools) { m_tools = tools; }
  TFm3uExtras* ToolsWindow() const { return m_tools; }

  // Controls, named as the layout names them.
  QFrame* Panel1 = nullptr;
  QListWidget* FileListBox1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton4 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QLineEdit* Edit1 = nullptr;

 public slots:
  void SpeedButton1Click();  // "Make"
  void SpeedButton2Click();  // "?"
  void SpeedButton3Click();  // "Path"
  void SpeedButton4Click();  // "Egg"
  void Edit2Exit();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void ShowEntries();
  // The error box naming the folders the tree's listing could not read, when there are any.
  void ShowSkippedFolders();
  void KeepWorkingFolder() const;
  // The folder dialog with the rules of "Path" and "Make" applied to `dir`.
  void ChooseInto(std::string& dir, const std::string& caption);

  std::unique_ptr<TM3uDialogs> m_dialogs;
  TFileList m_fileList;
  std::string m_sourceDir;
  std::string m_targetDir;
  TFm3uExtras* m_tools = nullptr;
  bool m_listed = false;
  TOuterFrame* m_frame = nullptr;
};
