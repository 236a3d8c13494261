// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// I/O error codes and the texts the error box shows for them.

#include <string>

// The program's error code for an errno value: ENOENT -> 2, EMFILE/ENFILE -> 4,
// EACCES/EPERM/EROFS -> 5, ENOSPC/EDQUOT -> 101, ENAMETOOLONG/EINVAL -> 3, others unchanged;
// an other errno equal to one of these codes (EIO is 5) is negated, so it keeps "I/O error %d".
int IoErrorCode(int errnoValue);

// "File not found", "Invalid filename", ... "I/O error %d" (a negated errno shows its number).
std::string IoErrorText(int code);

// The text with a full stop added when its last character sorts above ".".
std::string ErrorBoxText(int code);

// Why a file operation failed, as the program says it in Portuguese: "disco cheio" (ENOSPC,
// EDQUOT), "acesso negado" (EACCES, EPERM, EROFS), "arquivo não encontrado" (ENOENT), else
// "erro de E/S N".
std::string IoErrorReason(int errnoValue);
