// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>

#include "fsys/IoError.h"

namespace {

TEST(IoError, MapsErrnoToTheBoxTexts) {
  struct TRow {
    const char* name;
    int errnoValue;
    int code;
    const char* box;
  };
  const TRow rows[] = {
      {"missing", ENOENT, 2, "File not found."},
      {"too long", ENAMETOOLONG, 3, "Invalid filename."},
      {"invalid", EINVAL, 3, "Invalid filename."},
      {"process files", EMFILE, 4, "Too many open files."},
      {"system files", ENFILE, 4, "Too many open files."},
      {"permission", EACCES, 5, "File access denied."},
      {"not permitted", EPERM, 5, "File access denied."},
      {"read-only file system", EROFS, 5, "File access denied."},
      {"full disk", ENOSPC, 101, "Disk full."},
      {"quota", EDQUOT, 101, "Disk full."},
      {"other errors keep their number", EISDIR, EISDIR, "I/O error 21."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IoErrorCode(row.errnoValue), row.code);
    EXPECT_EQ(ErrorBoxText(IoErrorCode(row.errnoValue)), row.box);
  }
}

TEST(IoError, TextsByCodeWithTheFullStopRule) {
  EXPECT_EQ(IoErrorText(100), "Read beyond end of file");
  EXPECT_EQ(IoErrorText(106), "Invalid numeric input");
  EXPECT_EQ(IoErrorText(999), "I/O error 999");
  EXPECT_EQ(ErrorBoxText(106), "Invalid numeric input.");
  EXPECT_EQ(ErrorBoxText(0), "I/O error 0.");
}

}  // namespace
