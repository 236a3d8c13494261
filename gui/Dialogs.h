// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two platform dialogs of the windows, behind a seam that tests replace: the folder choice
// and the application's error box.

#include <optional>
#include <string>

class QWidget;

class TM3uDialogs {
 public:
  virtual ~TM3uDialogs() = default;
  // A modal folder choice with `caption`, opening on `preselected` when it is not empty.
  // The chosen folder's full path, or nothing when the user cancels.
  virtual std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& caption,
                                                  const std::string& preselected) = 0;
  // The error box: caption "Quarn - m3u", an error icon, `text`, an OK button.
  virtual void ShowError(QWidget* parent, const std::string& text) = 0;
  // A question box: caption "Quarn - m3u", `text`, the buttons Sim and Não; true for Sim.
  virtual bool Ask(QWidget* parent, const std::string& text);
  // A message box: caption "Quarn - m3u", `text`, an OK button.
  virtual void Inform(QWidget* parent, const std::string& text);
};

// The real dialogs: the program's folder dialog (every folder reachable by its bytes) and a
// critical message box.
class TQtDialogs : public TM3uDialogs {
 public:
  std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& caption,
                                          const std::string& preselected) override;
  void ShowError(QWidget* parent, const std::string& text) override;
};

// The application title: the caption of the error box.
inline constexpr const char* ApplicationTitle = "Quarn - m3u";
