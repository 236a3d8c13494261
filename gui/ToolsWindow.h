// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tools window "egg" (unit m3uExtrasU): the batch tools over the main window's file list,
// the count-down panel and the two tag objects of a tag tool's run.

#include <QWidget>
#include <memory>
#include <string>

#include "core/ToolRun.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QShowEvent;
class QToolButton;
class TOuterFrame;
class QResizeEvent;
class TFm3u;

// The error box's text for the files of `report` that failed: "2 arquivos com erro:", then a
// line "NOME: motivo" for each of the first ten, then "e mais N".
std::string FailuresText(const TRunReport& report);

class TFm3uExtras : public QWidget {
  Q_OBJECT

 public:
  // Created hidden; registers itself with the main window, which shows it ("Egg").
  explicit TFm3uExtras(TFm3u* mainWindow);
  ~TFm3uExtras() override;

  // The main window's list: its folder and its entries as they stand now, once the work killed
  // runs left half done is finished (TFm3u::RecoverBeforeBatch).
  TToolInput ListInput() const;
  // Beside the main window, wholly on the screen that holds it (PlaceBeside).
  void PlaceBesideMain();
  // Count-down: hidden below 2, else shows n; repaints this window at once, and what the window
  // system asks painted again (RepaintExposed), taking no input.
  void ShowRemaining(int n);
  // Re-reads the main window's file list (after renaming or moving files).
  void RereadList();
  // The main window's separator box Edit1, as UTF-8.
  std::string SeparatorText() const;
  // The folder last chosen with "Path" in the main window (may be empty).
  std::string SourceDir() const;
  // After a run, what the user must know of it, in one error box: a run given up because its
  // history could not be written (JournalFailureText); a report that could not be written, named
  // with its error (ErrorBoxText); else how many files failed and, for the first ten, why
  // (FailuresText). Nothing when no file failed (files passed over by a rule are no failure).
  void ShowRunEnd(const TRunReport& report);
  // Draws the number table of "Gerar 0000 antes" (defined with the renaming tools).
  void DrawPrefixNumbers();

  TFm3u* MainWindow() const { return m_main; }

  // Controls, named as the layout names them.
  QFrame* Panel1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  QToolButton* SpeedButton4 = nullptr;
  QToolButton* SpeedButton5 = nullptr;
  QToolButton* SpeedButton6 = nullptr;
  QToolButton* SpeedButton7 = nullptr;
  QToolButton* SpeedButton8 = nullptr;
  QToolButton* SpeedButton9 = nullptr;
  QToolButton* SpeedButton10 = nullptr;
  QToolButton* SpeedButton11 = nullptr;
  QToolButton* SpeedButton12 = nullptr;
  QToolButton* SpeedButton13 = nullptr;
  QToolButton* SpeedButton14 = nullptr;
  QToolButton* SpeedButton15 = nullptr;
  QToolButton* SpeedButton16 = nullptr;
  QToolButton* SpeedButton17 = nullptr;
  QToolButton* SpeedButton18 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QCheckBox* CheckBox5 = nullptr;
  QCheckBox* CheckBox6 = nullptr;
  QCheckBox* CheckBox7 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QFrame* ContagemP = nullptr;
  QLabel* ContagemT = nullptr;

  // The tag objects of one tag tool's run; empty outside a run.
  std::unique_ptr<TID3v1> TagV1;
  std::unique_ptr<TID3v2> TagV2;

 public slots:
  // The renaming tools (ToolsWindowRename.cpp).
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void SpeedButton8Click();
  void SpeedButton9Click();
  void SpeedButton16Click();
  // "Consertar acentos nos nomes", of the right-click menu of "Remover Acentos".
  void RepairAccentNames();
  // "Consertar acentos nas tags", beside it.
  void RepairAccentTags();
  // The tag tools (ToolsWindowTags.cpp).
  void SpeedButton11Click();
  void SpeedButton10Click();
  void SpeedButton7Click();
  void SpeedButton17Click();
  // "Comparar o som (mesma gravação)", of the right-click menu of "Comparar Tags".
  void CompareAudio();

 protected:
  // FormShow: beside the main window each time it goes from hidden to shown.
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();

  TFm3u* m_main = nullptr;
  TOuterFrame* m_frame = nullptr;
};
