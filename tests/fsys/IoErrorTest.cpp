// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>

#include "fsys/IoError.h"

namespace {

// Each errno row is checked by two routes that must agree: IoErrorCode then IoErrorText, and
// IoErrorReason straight from errno. Several errno values share one code; for example EACCES,
// EPERM and EROFS all become 5, and ENOSPC and EDQUOT both become 101.
TEST(IoError, MapsErrnoToPortugueseReasons) {
  struct TRow {
    const char* name;
    int errnoValue;
    int code;
    const char* reason;
  };
  const TRow rows[] = {
      {"missing", ENOENT, 2, "arquivo não encontrado"},
      {"too long", ENAMETOOLONG, 3, "nome de arquivo inválido"},
      {"invalid", EINVAL, 3, "nome de arquivo inválido"},
      {"process files", EMFILE, 4, "arquivos abertos demais"},
      {"system files", ENFILE, 4, "arquivos abertos demais"},
      {"permission", EACCES, 5, "acesso negado"},
      {"not permitted", EPERM, 5, "acesso negado"},
      {"read-only file system", EROFS, 5, "acesso negado"},
      {"full disk", ENOSPC, 101, "disco cheio"},
      {"quota", EDQUOT, 101, "disco cheio"},
      {"other errors keep their number", EISDIR, EISDIR, "erro de E/S 21"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IoErrorCode(row.errnoValue), row.code);
    EXPECT_EQ(IoErrorText(IoErrorCode(row.errnoValue)), row.reason);
    EXPECT_EQ(IoErrorReason(row.errnoValue), row.reason);
  }
  // Codes 100 and 106 have texts of their own, though no errno row maps to them. An unknown code
  // such as 999 gets "erro de E/S" plus its number, just as EISDIR (21) keeps its number above.
  EXPECT_EQ(IoErrorText(100), "leitura além do fim do arquivo");
  EXPECT_EQ(IoErrorText(106), "entrada numérica inválida");
  EXPECT_EQ(IoErrorText(999), "erro de E/S 999");
}

// The box names the file, and ends with a full stop when its last character sorts above ".".
TEST(IoError, ErrorBoxNamesTheFile) {
  struct TRow {
    int code;
    const char* path;
    const char* box;
  };
  const TRow rows[] = {
      {5, "/música/Listas/TODOS.m3u", "Acesso negado: /música/Listas/TODOS.m3u."},
      {101, "/música/Tag1.txt", "Disco cheio: /música/Tag1.txt."},
      {2, "/música/Duplicidades.txt", "Arquivo não encontrado: /música/Duplicidades.txt."},
      {0, "/música/x", "Erro de E/S 0: /música/x."},
      {5, "/música/Zé.", "Acesso negado: /música/Zé."},
      {5, "/música/Lista (1)", "Acesso negado: /música/Lista (1)"},
  };
  // Each box is the reason with its first letter capitalised, then ": " and the path. Only a path
  // ending in "." (0x2E) or in ")" (0x29) gets no full stop; "x" and "t" sort above "." and get
  // one.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.box);
    EXPECT_EQ(ErrorBoxText(row.code, row.path), row.box);
  }
}

}  // namespace
