// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/AudioFacts.h"

#include <cmath>
#include <cstdint>
#include <ostream>

namespace {

// Milliseconds as "S<point>mmm", whatever the locale says of decimal points.
std::string Decimal(double seconds, char point) {
  // Rounds once to whole milliseconds so the seconds and the fraction come from the same integer:
  // 83.4567 s gives 83457 ms, printed as "83" + point + "457".
  const std::int64_t millis = std::llround(seconds * 1000.0);
  std::string fraction = std::to_string(millis % 1000);
  // Pads the fraction to three digits, so 2005 ms prints as "2,005" and not "2,5".
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::to_string(millis / 1000) + point + fraction;
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string Clock(int seconds) {
  const auto twoDigits = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  // For example, 3725 s gives hours 1, minutes 2 and rest "05", so "1:02:05"; 125 s has no hours
  // and gives "2:05" with unpadded minutes.
  const int hours = seconds / 3600;
  const int minutes = seconds / 60 % 60;
  const std::string rest = twoDigits(seconds % 60);
  return hours > 0 ? std::to_string(hours) + ":" + twoDigits(minutes) + ":" + rest
                   : std::to_string(minutes) + ":" + rest;
}

std::string JsonString(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

void PrintAudioBlock(std::ostream& out, const TMpegAudio& audio) {
  out << "Áudio:\n";
  // Without a found frame the block ends after the unknown-duration line, so the rate, sampling,
  // channel and VBR lines are never printed from unset values.
  if (!audio.found) {
    out << "  Duração: desconhecida (nenhum quadro de áudio MPEG encontrado)\n";
    return;
  }
  // The duration appears twice: as a clock of whole seconds and as a decimal with a comma, the
  // Portuguese decimal mark.
  out << "  Duração: " << Clock(audio.WholeSeconds()) << " (" << Decimal(audio.duration, ',') << " s)\n"
      << "  Taxa: " << audio.bitrate << " kbit/s" << (audio.vbr ? " (média)" : "") << "\n"
      << "  Amostragem: " << audio.sampleRate << " Hz\n"
      << "  Canais: " << audio.channels << (audio.channels == 1 ? " (mono)" : " (estéreo)") << "\n"
      << "  VBR: " << (audio.vbr ? "sim" : "não") << "\n";
}

std::string AudioJson(const TMpegAudio& audio) {
  // The keys come in a fixed order. Duration is -1 when negative and otherwise uses '.', so it
  // reads as a JSON number whatever the locale.
  return "{\"Found\": " + std::string(audio.found ? "true" : "false") +
         ", \"Version\": " + JsonString(MpegVersionText(audio.version)) +
         ", \"Layer\": " + std::to_string(audio.layer) +
         ", \"Duration\": " + (audio.duration < 0 ? std::string("-1") : Decimal(audio.duration, '.')) +
         ", \"Seconds\": " + std::to_string(audio.WholeSeconds()) +
         ", \"Bitrate\": " + std::to_string(audio.bitrate) +
         ", \"SampleRate\": " + std::to_string(audio.sampleRate) +
         ", \"Channels\": " + std::to_string(audio.channels) +
         ", \"Vbr\": " + (audio.vbr ? "true" : "false") + ", \"Frames\": " + std::to_string(audio.frames) +
         ", \"Source\": " + JsonString(DurationSourceText(audio.source)) + "}";
}
