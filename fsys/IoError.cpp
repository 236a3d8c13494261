// SPDX-License-Identifier: GPL-3.0-or-later
#include "fsys/IoError.h"

#include <cerrno>

int IoErrorCode(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      return 2;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return 101;
    case ENAMETOOLONG:
    case EINVAL:
      return 3;
    default:
      break;
  }
  // Any other errno keeps its number, but one that reads as a code of the table above (EIO is
  // 5, ENETUNREACH 101, ...) is kept negated so that it is not shown as that code's text.
  switch (errnoValue) {
    case 3:
    case 4:
    case 5:
    case 100:
    case 101:
    case 106:
      return -errnoValue;
    default:
      return errnoValue;
  }
}

std::string IoErrorText(int code) {
  switch (code) {
    case 2:
      return "arquivo não encontrado";
    case 3:
      return "nome de arquivo inválido";
    case 4:
      return "arquivos abertos demais";
    case 5:
      return "acesso negado";
    case 100:
      return "leitura além do fim do arquivo";
    case 101:
      return "disco cheio";
    case 106:
      return "entrada numérica inválida";
    default:
      return "erro de E/S " + std::to_string(code < 0 ? -code : code);
  }
}

std::string ErrorBoxText(int code, std::string_view shownPath) {
  std::string text = IoErrorText(code);
  // Every reason begins with an ASCII letter.
  text.front() = static_cast<char>(text.front() - 'a' + 'A');
  text.append(": ").append(shownPath);
  if (static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

std::string IoErrorReason(int errnoValue) { return IoErrorText(IoErrorCode(errnoValue)); }
