// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The twelve user fields of an ID3v2 tag, one row each: the names the command line, the listing
// and the tag report show, and the frames the tag class reads and writes. A new field is a row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class TTagField : std::uint8_t {
  Title,
  Artist,
  Album,
  Track,
  Year,
  Genre,
  Comment,
  Composer,
  Encoder,
  Rights,
  Language,
  Link
};

// How a field's frame content is read and written.
enum class TFrameKind : std::uint8_t {
  Text,     // encoding byte, then the text (ID3v2.3 4.2)
  Track,    // "n" or "n/total"; written as decimal digits, and not at all for 0
  Year,     // text; a stand-in timestamp ("2024-05-01") gives its first four characters
  Genre,    // text; what stands up to its last ")" ("(17)Rock") is dropped when read
  Comment,  // encoding, language "eng", description, text (ID3v2.3 4.11)
  Link,     // encoding, description, then a single-byte address (ID3v2.3 4.3.2)
};

// A frame id of versions 3 and 4 with its version 2 counterpart ("TIT2", "TT2").
struct TFrameIds {
  std::string_view id;
  std::string_view oldId;

  std::string_view For(std::uint8_t version) const { return version <= 2 ? oldId : id; }
};

struct TTagFieldRow {
  TTagField field;
  std::string_view name;         // "Title": the command line's field name and JSON key
  std::string_view cliName;      // "Titulo": the same field in Portuguese on the command line
  std::string_view label;        // "Título": the label of mostrar-tag's listing
  std::string_view reportLabel;  // "Título": the label of "Tag2.txt"
  TFrameKind kind;
  TFrameIds frame;    // read and written
  TFrameIds standIn;  // read when `frame` gives an empty text; never written; empty ids: none
};

// In the order of TTagField, which is the order frames are written, listed and reported in.
// One field, one line.
// clang-format off
inline constexpr std::array<TTagFieldRow, 12> TagFields = {{
    {TTagField::Title, "Title", "Titulo", "Título", "Título", TFrameKind::Text, {"TIT2", "TT2"}, {"TIT1", "TT1"}},
    {TTagField::Artist,
     "Artist",
     "Artista",
     "Intérprete",
     "Artista",
     TFrameKind::Text,
     {"TPE1", "TP1"},
     {"TOPE", "TOA"}},
    {TTagField::Album, "Album", "Album", "Álbum", "Álbum", TFrameKind::Text, {"TALB", "TAL"}, {"TOAL", "TOT"}},
    {TTagField::Track, "Track", "Faixa", "Faixa", "Faixa", TFrameKind::Track, {"TRCK", "TRK"}, {}},
    {TTagField::Year, "Year", "Ano", "Ano", "Ano", TFrameKind::Year, {"TYER", "TYE"}, {"TDRC", "TOR"}},
    {TTagField::Genre, "Genre", "Genero", "Gênero", "Gênero", TFrameKind::Genre, {"TCON", "TCO"}, {}},
    {TTagField::Comment, "Comment", "Comentario", "Comentário", "Obs.", TFrameKind::Comment, {"COMM", "COM"}, {}},
    {TTagField::Composer, "Composer", "Compositor", "Compositor", "Compositor", TFrameKind::Text, {"TCOM", "TCM"}, {}},
    {TTagField::Encoder, "Encoder", "Codificador", "Codificador", "Encoder", TFrameKind::Text, {"TENC", "TEN"}, {}},
    {TTagField::Rights, "Rights", "Direitos", "Direitos", "Direitos", TFrameKind::Text, {"TCOP", "TCR"}, {}},
    {TTagField::Language, "Language", "Idioma", "Idioma", "Linguagem", TFrameKind::Text, {"TLAN", "TLA"}, {}},
    {TTagField::Link, "Link", "Link", "Endereço", "Link", TFrameKind::Link, {"WXXX", "WXX"}, {}},
}};
// clang-format on

inline constexpr std::size_t kTagFieldCount = TagFields.size();

constexpr std::size_t Index(TTagField field) { return static_cast<std::size_t>(field); }

constexpr const TTagFieldRow& RowOf(TTagField field) { return TagFields[Index(field)]; }

// The row of a field name as the command line spells it ("Title"); null for none.
constexpr const TTagFieldRow* FindTagField(std::string_view name) {
  for (const TTagFieldRow& row : TagFields) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

// The rows follow TTagField, so that a field's row is TagFields[Index(field)].
static_assert([] {
  for (std::size_t i = 0; i < TagFields.size(); ++i) {
    if (Index(TagFields[i].field) != i) {
      return false;
    }
  }
  return true;
}());

// A frame id fills one slot of one field: reading could not tell two rows apart otherwise.
static_assert([] {
  std::array<std::string_view, 4 * kTagFieldCount> ids{};
  std::size_t count = 0;
  for (const TTagFieldRow& row : TagFields) {
    for (const std::string_view id : {row.frame.id, row.frame.oldId, row.standIn.id, row.standIn.oldId}) {
      for (std::size_t k = 0; k < count; ++k) {
        if (!id.empty() && ids[k] == id) {
          return false;
        }
      }
      ids[count++] = id;
    }
  }
  return true;
}());
