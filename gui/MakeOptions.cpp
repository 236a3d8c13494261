// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MakeOptions.h"

#include <QActionGroup>
#include <QMenu>
#include <QToolButton>

#include "codec/Windows1252.h"
#include "text/NameText.h"

namespace {

// The error box names this many lines at most, then counts the rest.
constexpr std::size_t kLinesShown = 10;

// Each item starts unchecked, so a new menu has every option off; the object name lets the item be
// found by name with findChild.
QAction* AddCheckItem(QMenu* menu, const QString& caption, const QString& name) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  item->setCheckable(true);
  item->setChecked(false);
  return item;
}

}  // namespace

// The menu and this object are both children of the button, so they live as long as the button
// does, and Of can find this object among the button's direct children.
TMakeOptions::TMakeOptions(QToolButton* make) : QObject(make) {
  setObjectName(QStringLiteral("MakeOptions"));
  Menu = new QMenu(make);
  Menu->setObjectName(QStringLiteral("MakeMenu"));
  Relative = AddCheckItem(Menu, QStringLiteral("Caminhos relativos"), QStringLiteral("Relativo"));
  Backslash = AddCheckItem(Menu, QStringLiteral("Barra invertida (\\)"), QStringLiteral("BarraInvertida"));
  Extended = AddCheckItem(Menu, QStringLiteral("Lista estendida (#EXTINF)"), QStringLiteral("Estendida"));
  Menu->addSeparator();
  Utf8 = AddCheckItem(Menu, QStringLiteral("Texto UTF-8 (.m3u8)"), QStringLiteral("Utf8"));
  Windows1252 = AddCheckItem(Menu, QStringLiteral("Texto Windows-1252"), QStringLiteral("Windows1252"));
  // At most one of the two; neither keeps the names' bytes as they are.
  m_encodings = new QActionGroup(this);
  // ExclusiveOptional: checking one encoding unchecks the other, and clicking the checked one
  // clears it, which leaves both off.
  m_encodings->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  m_encodings->addAction(Utf8);
  m_encodings->addAction(Windows1252);
  Menu->addSeparator();
  Verify = AddCheckItem(Menu, QStringLiteral("Verificar as listas"), QStringLiteral("Verificar"));

  // The right-click position arrives in the button's coordinates; the lambda maps it to the screen
  // so the menu opens under the pointer.
  make->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(make, &QWidget::customContextMenuRequested, this,
          [this, make](const QPoint& place) { Menu->popup(make->mapToGlobal(place)); });
}

TMakeOptions& TMakeOptions::Of(QToolButton* make) {
  // Precondition: the constructor has been run with this button, because the result of findChild
  // is dereferenced as it is.
  return *make->findChild<TMakeOptions*>(QString(), Qt::FindDirectChildrenOnly);
}

TPlaylistOptions TMakeOptions::Options(const std::string& listFolder) const {
  TPlaylistOptions options;
  options.relative = Relative->isChecked();
  options.backslash = Backslash->isChecked();
  options.extended = Extended->isChecked();
  options.encoding = Utf8->isChecked()          ? TPlaylistEncoding::Utf8
                     : Windows1252->isChecked() ? TPlaylistEncoding::Windows1252
                                                : TPlaylistEncoding::AsIs;
  options.entriesFolder = listFolder;
  return options;
}

std::string TMakeOptions::CheckText(const TPlaylistResult& result) const {
  if (!Verify->isChecked()) {
    return {};
  }
  // Only the encoding is used here, so the folder given to Options is empty.
  const TPlaylistEncoding encoding = Options(std::string()).encoding;
  const std::vector<TUnresolvedLine> unresolved = VerifyPlaylists(result.playlists, encoding);
  if (unresolved.empty()) {
    return {};
  }
  // Example: 14 unresolved lines give the plural heading with "14", ten "playlist: line" rows from
  // the loop, then "... e mais 4."; a single line gets the singular heading.
  std::string text = unresolved.size() == 1
                         ? "1 linha das listas não leva a um arquivo:"
                         : std::to_string(unresolved.size()) + " linhas das listas não levam a um arquivo:";
  for (std::size_t i = 0; i < unresolved.size() && i < kLinesShown; ++i) {
    const TUnresolvedLine& miss = unresolved[i];
    // When Windows-1252 was chosen, a line is converted from it to UTF-8 for the box; otherwise it
    // goes through DecodeName. An empty line is shown as unreadable.
    const std::string line =
        encoding == TPlaylistEncoding::Windows1252 ? Windows1252ToUtf8(miss.line) : DecodeName(miss.line);
    text += "\n" + DecodeName(miss.playlist) + ": " + (miss.line.empty() ? "(não foi possível ler)" : line);
  }
  if (unresolved.size() > kLinesShown) {
    text += "\n... e mais " + std::to_string(unresolved.size() - kLinesShown) + ".";
  }
  return text;
}
