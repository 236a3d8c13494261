// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the windows show is Brazilian Portuguese, whatever the user's locale: the texts of
// Qt's own boxes and menus (buttons, edit menus) come from Qt's Brazilian Portuguese catalogue.

#include <QString>

// Installs Qt's "qtbase_pt_BR" catalogue into the running application (once). False when the
// catalogue is not installed (Debian's qt6-translations-l10n holds it).
bool LoadPortugueseTexts();

// Where the catalogue is looked for.
QString QtTranslationsFolder();
