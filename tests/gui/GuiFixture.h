// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Both windows over a folder, with the folder dialog and the error box replaced. Window tests
// click the real controls (QTest::mouseClick) and look at the folder and the windows afterwards.
//
//   TEST_F(TGuiTest, Something) {
//     WriteBytes(Dir() / "a.mp3", "x");
//     Open();                                   // lists Dir(), shows "m3u"
//     ChooseNext(Dir().Str());                  // the next folder dialog answers with Dir()
//     Click(Main().SpeedButton3);               // "Path"
//     ShowTools();                              // "Egg"
//     Click(Tools().SpeedButton1);              // "MAIÚSCULAS"
//     EXPECT_EQ(Main().FileList().Entry(0), "A.MP3");
//   }

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest/QTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/ToolsWindow.h"
#include "support/TempDir.h"

// The dialogs of the windows, answered from a queue and recorded.
class TFakeDialogs : public TM3uDialogs {
 public:
  // Answers of the next folder dialogs in turn (nothing = cancel); an empty queue cancels.
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> captions;       // caption of each folder dialog opened
  std::vector<std::string> preselections;  // its pre-selected folder ("" for none)
  std::vector<std::string> errors;         // texts of the error boxes shown
  // Runs as a folder dialog or a question box closes, on the window system's side.
  std::function<void()> closing;

  std::optional<std::string> ChooseFolder(QWidget*, const std::string& caption,
                                          const std::string& preselected) override {
    captions.push_back(caption);
    preselections.push_back(preselected);
    if (closing) {
      closing();
    }
    if (answers.empty()) {
      return std::nullopt;
    }
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowError(QWidget*, const std::string& text) override { errors.push_back(text); }

  bool answerYes = true;               // the answer of every question box
  std::vector<std::string> questions;  // texts of the question boxes shown
  std::vector<std::string> notes;      // texts of the message boxes shown
  bool Ask(QWidget*, const std::string& text) override {
    questions.push_back(text);
    if (closing) {
      closing();
    }
    return answerYes;
  }
  void Inform(QWidget*, const std::string& text) override { notes.push_back(text); }
};

// The two windows of the program over `folder` (the folder the program "was started in").
class TGuiWindows {
 public:
  explicit TGuiWindows(const std::string& folder) {
    auto dialogs = std::make_unique<TFakeDialogs>();
    m_dialogs = dialogs.get();
    m_main = std::make_unique<TFm3u>(folder, std::move(dialogs));
    m_tools = std::make_unique<TFm3uExtras>(m_main.get());
    m_main->show();  // the first show lists the folder
  }
  ~TGuiWindows() {
    m_tools.reset();
    m_main.reset();
  }
  TGuiWindows(const TGuiWindows&) = delete;
  TGuiWindows& operator=(const TGuiWindows&) = delete;

  TFm3u& Main() { return *m_main; }
  TFm3uExtras& Tools() { return *m_tools; }
  TFakeDialogs& Dialogs() { return *m_dialogs; }

 private:
  TFakeDialogs* m_dialogs = nullptr;
  std::unique_ptr<TFm3u> m_main;
  std::unique_ptr<TFm3uExtras> m_tools;
};

// A test with its own folder and both windows over it.
class TGuiTest : public ::testing::Test {
 protected:
  const TTempDir& Dir() const { return m_dir; }

  // Builds both windows over `folder` (Dir() when empty); the main window lists it.
  void Open(const std::string& folder = std::string()) {
    m_windows = std::make_unique<TGuiWindows>(folder.empty() ? m_dir.Str() : folder);
  }
  TFm3u& Main() { return m_windows->Main(); }
  TFm3uExtras& Tools() { return m_windows->Tools(); }
  TFakeDialogs& Dialogs() { return m_windows->Dialogs(); }

  // The next folder dialog answers `folder`; CancelNext() makes it a cancel.
  void ChooseNext(const std::string& folder) { Dialogs().answers.emplace_back(folder); }
  void CancelNext() { Dialogs().answers.emplace_back(std::nullopt); }

  // "Path" over `folder`: SourceDir becomes it and the list shows it.
  void ChoosePath(const std::string& folder) {
    ChooseNext(folder);
    Click(Main().SpeedButton3);
  }
  // "Egg": shows the tools window.
  void ShowTools() { Click(Main().SpeedButton4); }

  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  void TearDown() override { m_windows.reset(); }

 private:
  TTempDir m_dir;
  std::unique_ptr<TGuiWindows> m_windows;
};
