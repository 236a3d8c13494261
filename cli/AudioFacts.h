// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio facts of a file as mostrar-tag shows them: Portuguese lines and a JSON object.

#include <iosfwd>
#include <string>

#include "id3/MpegAudio.h"

// "Áudio:" and its lines ("Duração", "Taxa", "Amostragem", "Canais", "VBR").
void PrintAudioBlock(std::ostream& out, const TMpegAudio& audio);

// {"Found": ..., "Version": ..., "Layer": ..., "Duration": ..., ...}
std::string AudioJson(const TMpegAudio& audio);
