// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// I/O error codes and what the program says of them, in Portuguese: the reasons the command line
// gives and the texts of the windows' error box.

#include <string>
#include <string_view>

// The program's error code for an errno value: ENOENT -> 2, EMFILE/ENFILE -> 4,
// EACCES/EPERM/EROFS -> 5, ENOSPC/EDQUOT -> 101, ENAMETOOLONG/EINVAL -> 3, others unchanged;
// an other errno equal to one of these codes (EIO is 5) is negated, so it keeps "erro de E/S N".
int IoErrorCode(int errnoValue);

// The reason for the program's error `code`: 2 "arquivo não encontrado", 3 "nome de arquivo
// inválido", 4 "arquivos abertos demais", 5 "acesso negado", 100 "leitura além do fim do
// arquivo", 101 "disco cheio", 106 "entrada numérica inválida", any other "erro de E/S N" (a
// negated errno shows its number).
std::string IoErrorText(int code);

// The error box's text: the reason with a capital, the file it met as the user reads it, and a
// full stop added when the last character sorts above ".": "Acesso negado: /música/TODOS.m3u.".
std::string ErrorBoxText(int code, std::string_view shownPath);

// Why a file operation failed (an errno), as IoErrorText says it for its code: "disco cheio",
// "acesso negado", "arquivo não encontrado", ...
std::string IoErrorReason(int errnoValue);
