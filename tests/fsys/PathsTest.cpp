// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fsys/Paths.h"
#include "support/TempDir.h"

// The root "/" and "/mnt/usb/" already end in a slash, so they come back unchanged rather than
// doubled. JoinPath must build on that same prefix.
TEST(FolderPrefixTest, AddsOneSlashUnlessThereIsOne) {
  struct TRow {
    const char* folder;
    const char* prefix;
  };
  const TRow rows[] = {{"/home/ana/Música", "/home/ana/Música/"}, {"/", "/"}, {"/mnt/usb/", "/mnt/usb/"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folder);
    EXPECT_EQ(FolderPrefix(row.folder), row.prefix);
    EXPECT_EQ(JoinPath(row.folder, "a.mp3"), std::string(row.prefix) + "a.mp3");
  }
}

TEST(FullFolderTest, AbsoluteNormalisedWithoutTrailingSlash) {
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  const std::string cwd = buffer;
  struct TRow {
    const char* name;
    std::string folder, full;
  };
  // Repeated and trailing slashes go, except on the root. "." and ".." are resolved, so
  // "/a/./b/../Canção" becomes "/a/Canção". An empty folder means the working folder, and a
  // relative one is joined onto it.
  const TRow rows[] = {
      {"already full", "/home/ana/Música", "/home/ana/Música"},
      {"trailing slashes", "/mnt/usb//", "/mnt/usb"},
      {"root stays", "/", "/"},
      {"dots", "/a/./b/../Canção", "/a/Canção"},
      {"empty is the working folder", "", cwd},
      {"relative", "Música/", FolderPrefix(cwd) + "Música"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FullFolder(row.folder), row.full);
  }
}

// IsFolder follows a symlink to a folder, and is false for a regular file, a missing name and the
// empty string.
TEST(IsFolderTest, FoldersAndLinksToThem) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", "x");
  std::filesystem::create_directory(dir / "Ação");
  std::filesystem::create_directory_symlink(dir / "Ação", dir / "link");
  EXPECT_TRUE(IsFolder(dir / "Ação"));
  EXPECT_TRUE(IsFolder(dir / "link"));
  EXPECT_FALSE(IsFolder(dir / "a.mp3"));
  EXPECT_FALSE(IsFolder(dir / "gone"));
  EXPECT_FALSE(IsFolder(""));
}
