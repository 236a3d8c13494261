// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TagPictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

// one row per picture type code, indexed by the code.
struct TPictureType {
  std::string_view name;  // as the listing shows it
  std::string_view word;  // in an extracted file's name
};

// ID3v2.3 4.15, types $00 to $14.
constexpr std::array<TPictureType, 21> kTypes = {{
    {"outra", "outra"},
    {"ícone (32x32, PNG)", "icone"},
    {"outro ícone", "outro icone"},
    {"capa (frente)", "capa"},
    {"capa (verso)", "verso"},
    {"encarte", "encarte"},
    {"mídia (o disco)", "midia"},
    {"solista", "solista"},
    {"artista", "artista"},
    {"regente", "regente"},
    {"banda ou orquestra", "banda"},
    {"compositor", "compositor"},
    {"letrista", "letrista"},
    {"local da gravação", "local"},
    {"durante a gravação", "gravacao"},
    {"durante a apresentação", "apresentacao"},
    {"cena de vídeo", "video"},
    {"peixe colorido", "peixe"},
    {"ilustração", "ilustracao"},
    {"logotipo da banda", "logotipo da banda"},
    {"logotipo do selo", "logotipo do selo"},
}};

// "image/jpg" is taken as JPEG too; the listed image subtypes keep their name ("image/png" gives
// "png"); anything else, "image/svg+xml" or a different letter case, gives "bin".
std::string_view Extension(std::string_view mime) {
  if (mime == "image/jpeg" || mime == "image/jpg") {
    return "jpg";
  }
  for (const std::string_view known : {"png", "gif", "bmp", "webp", "tiff"}) {
    if (mime.size() == 6 + known.size() && mime.substr(0, 6) == "image/" && mime.substr(6) == known) {
      return known;
    }
  }
  return "bin";
}

}  // namespace

// a negative code or one past the table shows as "tipo N".
std::string PictureTypeName(int type) {
  return type >= 0 && static_cast<std::size_t>(type) < kTypes.size()
             ? std::string(kTypes[static_cast<std::size_t>(type)].name)
             : "tipo " + std::to_string(type);
}

// "/m/ABBA - Waterloo.mp3", type 3, "image/jpeg", count 1 gives "ABBA - Waterloo - capa.jpg". A
// dot at position 0 is kept, so ".oculto" stays whole.
std::string PictureFileName(std::string_view song, int type, std::string_view mime, int count) {
  const std::size_t slash = song.rfind('/');
  std::string_view base = slash == std::string_view::npos ? song : song.substr(slash + 1);
  if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
    base = base.substr(0, dot);
  }
  std::string name(base);
  name += " - ";
  name += type >= 0 && static_cast<std::size_t>(type) < kTypes.size()
              ? std::string(kTypes[static_cast<std::size_t>(type)].word)
              : "tipo " + std::to_string(type);
  if (count > 1) {
    name += " " + std::to_string(count);
  }
  return name + "." + std::string(Extension(mime));
}

int WriteNewFile(const std::string& path, std::string_view data) {
  // O_EXCL makes the open fail if any entry already has that name, and O_NOFOLLOW refuses a final
  // symbolic link.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    return errno;
  }
  int error = 0;
  // short writes and EINTR are retried until every byte is written.
  for (std::size_t done = 0; done < data.size() && error == 0;) {
    const ssize_t wrote = write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno != EINTR) {
      error = errno;
    } else if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    }
  }
  // a failing close counts as a failed write.
  if (close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    // the file was created by this call (O_EXCL), so a partial one is removed.
    unlink(path.c_str());
  }
  return error;
}
