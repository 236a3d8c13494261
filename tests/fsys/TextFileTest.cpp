#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/TmpfsMount.h"
#include "fsys/TextFile.h"
#include "support/TempDir.h"

namespace {

TEST(TextFile, CreateReplacesAndEndsEveryLineWithCrLf) {
  TTempDir dir;
  const std::string path = dir / "Canções.m3u";
  WriteBytes(path, "old content that is longer than the new one\r\n");
  TTextFile file;
  ASSERT_TRUE(file.Create(path));
  EXPECT_TRUE(file.WriteLine("/m/ABBA - Waterloo.mp3"));
  EXPECT_TRUE(file.WriteLine("\xE7.mp3"));  // not UTF-8: written byte for byte
  EXPECT_TRUE(file.WriteLine(""));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.ErrorCode(), 0);
  EXPECT_EQ(ReadBytes(path), "/m/ABBA - Waterloo.mp3\r\n\xE7.mp3\r\n\r\n");
}

TEST(TextFile, OpenAppendCreatesThenAppends) {
  TTempDir dir;
  const std::string path = dir / "ABBA.m3u";
  for (const char* line : {"one", "two"}) {
    TTextFile file;
    ASSERT_TRUE(file.OpenAppend(path));
    EXPECT_TRUE(file.WriteLine(line));
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(ReadBytes(path), "one\r\ntwo\r\n");
}

TEST(TextFile, LongFilesAreWrittenWhole) {
  TTempDir dir;
  const std::string path = dir / "TODOS.m3u";
  std::string expected;
  {
    TTextFile file;
    ASSERT_TRUE(file.Create(path));
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "/música/Artista " + std::to_string(i) + " - Canção.mp3";
      ASSERT_TRUE(file.WriteLine(line));
      expected += line + "\r\n";
    }
    // The destructor closes and flushes what is left.
  }
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST(TextFile, OpenFailuresKeepTheirCode) {
  TTempDir dir;
  TTextFile file;
  EXPECT_FALSE(file.Create(dir / "missing/TODOS.m3u"));
  EXPECT_EQ(file.ErrorCode(), 2);
  EXPECT_FALSE(file.WriteLine("x"));
  EXPECT_EQ(file.ErrorCode(), 2);
  EXPECT_FALSE(file.OpenAppend(dir.Str()));  // a folder
  EXPECT_EQ(file.ErrorCode(), 21);
}

TEST(TextFile, ReadOnlyFileSystemIsAccessDenied) {
  TTempDir dir;
  const std::string mountPoint = dir / "ro";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  TTmpfsMount mount(mountPoint, "64k", true);
  if (!mount.Mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  TTextFile file;
  EXPECT_FALSE(file.Create(mountPoint + "/TODOS.m3u"));
  EXPECT_EQ(file.ErrorCode(), 5);
  EXPECT_FALSE(file.OpenAppend(mountPoint + "/ABBA.m3u"));
  EXPECT_EQ(file.ErrorCode(), 5);
}

TEST(TextFile, FullDiskSurfacesAndKeepsWhatWasWritten) {
  TTempDir dir;
  const std::string mountPoint = dir / "full";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  TTmpfsMount mount(mountPoint, "64k");
  if (!mount.Mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  const std::string path = mountPoint + "/TODOS.m3u";
  TTextFile file;
  ASSERT_TRUE(file.Create(path));
  const std::string line(99, 'x');  // 101 bytes with CR LF
  bool wrote = true;
  for (int i = 0; i < 2000 && wrote; ++i) {
    wrote = file.WriteLine(line);
  }
  const bool closed = file.Close();
  EXPECT_FALSE(wrote && closed);
  EXPECT_EQ(file.ErrorCode(), 101);
  const std::string kept = ReadBytes(path);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), 2000u * 101u);
  EXPECT_EQ(kept.substr(0, 101), line + "\r\n");
}

TEST(TextFile, FullDiskAtCloseIsReported) {
  TTempDir dir;
  const std::string mountPoint = dir / "full";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  TTmpfsMount mount(mountPoint, "8k");
  if (!mount.Mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  WriteBytes(mountPoint + "/filler", std::string(8192, 'f'));
  TTextFile file;
  ASSERT_TRUE(file.Create(mountPoint + "/ABBA.m3u"));
  EXPECT_TRUE(file.WriteLine("fits in the buffer"));  // nothing reaches the disk yet
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.ErrorCode(), 101);
}

}  // namespace
