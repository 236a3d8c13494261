// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The choices of "Make": a right-click on the button opens a small menu of check items, all
// unchecked at start (nothing is kept between runs), and "Make" reads them. The options live
// beside the button, as its child, so the window needs no field for them.

#include <QObject>
#include <string>

#include "core/Playlists.h"

class QAction;
class QActionGroup;
class QMenu;
class QToolButton;

class TMakeOptions : public QObject {
  Q_OBJECT

 public:
  // Gives `make` its menu.
  explicit TMakeOptions(QToolButton* make);

  // The options of `make` (made by the constructor).
  static TMakeOptions& Of(QToolButton* make);

  // The checked items as playlist options; `listFolder` holds the list's entries.
  TPlaylistOptions Options(const std::string& listFolder) const;
  // With "Verificar as listas" checked: the text of the error box when a line of the playlists
  // written names no file; empty when every line does, or when the item is unchecked.
  std::string CheckText(const TPlaylistResult& result) const;

  QMenu* Menu = nullptr;
  QAction* Relative = nullptr;
  QAction* Backslash = nullptr;
  QAction* Extended = nullptr;
  QAction* Utf8 = nullptr;
  QAction* Windows1252 = nullptr;
  QAction* Verify = nullptr;

 private:
  QActionGroup* m_encodings = nullptr;
};
