// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words of editar-tag made into the changes it writes, every word checked before any file is
// touched: the files, then CAMPO=VALOR words naming the twelve fields (Portuguese or English,
// letter case and accents ignored), a version 2.3 frame by its id (TPE2=, TXXX:descrição=,
// COMM:descrição:idioma=, WXXX:descrição=; ID= removes it) or the ID3v1 genre code, and the
// picture options.

#include <string>
#include <vector>

#include "id3/FrameEdit.h"
#include "id3/ID3v1.h"

struct TParsedArgs;

// One field of the ID3v1 tag the edit names, as its line shows it.
enum class TV1Field { Title, Artist, Album, Year, Comment, Track, GenreCode };

struct TV1Assignment {
  TV1Field field;
  std::string label;  // "Título"
  std::string typed;  // the name as the user wrote it, for a warning
  std::string value;
};

struct TTagEditWords {
  std::vector<std::string> files;
  bool v1 = false;
  bool v2 = false;
  TID3v1Edit v1Edit;
  std::vector<TV1Assignment> v1Fields;
  TFrameEdit v2Edit;
  std::vector<std::string> v2Labels;  // one per change of v2Edit: "Título", "TXXX:chave", "Capa"
  std::string error;                  // a usage error, in Portuguese; empty when all is well
};

TTagEditWords ParseTagEditWords(const TParsedArgs& parsed);

// The text a field of an ID3v1 block holds, as a line shows it.
std::string V1FieldText(const TID3v1& tag, TV1Field field);
