// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What --version of both programs prints: the program, its version, and the licence it is under.

#include <string>
#include <string_view>

inline std::string VersionNotice(std::string_view program, std::string_view version) {
  return std::string(program) + " " + std::string(version) +
         "\n"
         "Copyright (C) 2026 Os desenvolvedores do Quarn m3u.\n"
         "Licença GPLv3+: GNU GPL versão 3 ou posterior <https://gnu.org/licenses/gpl.html>.\n"
         "Este é um software livre: você é livre para alterá-lo e redistribuí-lo.\n"
         "NÃO HÁ QUALQUER GARANTIA, na máxima extensão permitida em lei.\n";
}
