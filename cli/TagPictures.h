// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures of a tag as mostrar-tag shows them, and their extraction into files.

#include <string>
#include <string_view>

// The picture type's name (ID3v2.3 4.15): "capa (frente)", "artista", ...; "tipo N" past the list.
std::string PictureTypeName(int type);

// The file a picture is extracted to: the song's name without its extension, the type's word and
// the extension of the MIME type ("ABBA - Waterloo - capa.jpg"); `count` > 1 for the second
// picture of one type in a song ("... - capa 2.jpg").
std::string PictureFileName(std::string_view song, int type, std::string_view mime, int count);

// Writes `data` to a new file `path`, never over one that exists; 0 or the errno.
int WriteNewFile(const std::string& path, std::string_view data);
