// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool LoadPortugueseTexts() {
  // Owned by the application: gone with it, loaded again for a new one.
  static QPointer<QTranslator> installed;
  if (!installed.isNull()) {
    return true;
  }
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_pt_BR"), QtTranslationsFolder())) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}
