// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "fsys/IoError.h"
#include "fsys/TextFile.h"
#include "support/FakeOwners.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

namespace {

TEST(TextFile, CreateReplacesAndEndsEveryLineWithCrLf) {
  TTempDir dir;
  const std::string path = dir / "Canções.m3u";
  // The old content is longer than what follows, so any tail left over from opening without
  // truncation would show up in the final comparison.
  WriteBytes(path, "old content that is longer than the new one\r\n");
  TTextFile file;
  ASSERT_TRUE(file.Create(path));
  EXPECT_TRUE(file.WriteLine("/m/ABBA - Waterloo.mp3"));
  EXPECT_TRUE(file.WriteLine("\xE7.mp3"));  // not UTF-8: written byte for byte
  EXPECT_TRUE(file.WriteLine(""));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.ErrorCode(), 0);
  // The empty WriteLine still adds a lone CR LF, and the non-UTF-8 byte passes through unchanged.
  EXPECT_EQ(ReadBytes(path), "/m/ABBA - Waterloo.mp3\r\n\xE7.mp3\r\n\r\n");
}

TEST(TextFile, OpenAppendCreatesThenAppends) {
  TTempDir dir;
  const std::string path = dir / "ABBA.m3u";
  // Each pass uses a fresh TTextFile. The second OpenAppend therefore finds the file the first one
  // made, and must add to it rather than truncate it.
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
    // Hundreds of kilobytes in all, so the whole text must reach the file across many writes with
    // none dropped.
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "/música/Artista " + std::to_string(i) + " - Canção.mp3";
      ASSERT_TRUE(file.WriteLine(line));
      expected += line + "\r\n";
    }
    // The destructor closes and flushes what is left.
  }
  // The file is read only after the block ends, so this checks what the destructor flushed.
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST(TextFile, OpenFailuresKeepTheirCode) {
  TTempDir dir;
  TTextFile file;
  EXPECT_FALSE(file.Create(dir / "missing/TODOS.m3u"));
  // When the parent folder is missing, the code is 2.
  EXPECT_EQ(file.ErrorCode(), 2);
  // A failed open leaves the object closed, so WriteLine fails too and keeps the open's code.
  EXPECT_FALSE(file.WriteLine("x"));
  EXPECT_EQ(file.ErrorCode(), 2);
  EXPECT_FALSE(file.OpenAppend(dir.Str()));  // a folder
  EXPECT_EQ(file.ErrorCode(), 21);
}

TEST(TextFile, OnlyRegularFilesAreWritten) {
  // A FIFO without a reader must not hold the program; a device is not a playlist.
  TTempDir dir;
  const std::string fifo = dir / "fifo.m3u";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string device = dir / "device.m3u";
  ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
  const std::string target = dir / "real.m3u";
  WriteBytes(target, "old\r\n");
  const std::string link = dir / "link.m3u";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct TRow {
    const char* name;
    std::string path;
    bool append;
    int code;
  };
  const TRow rows[] = {
      {"fifo, append", fifo, true, 5},           {"fifo, create", fifo, false, 5},
      {"device, append", device, true, 5},       {"device, create", device, false, 5},
      {"link to a file, append", link, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTextFile file;
    // An open succeeds exactly when the row's code is 0, and IsOpen agrees with that below.
    EXPECT_EQ(row.append ? file.OpenAppend(row.path) : file.Create(row.path), row.code == 0);
    EXPECT_EQ(file.ErrorCode(), row.code);
    EXPECT_EQ(file.IsOpen(), row.code == 0);
    if (file.IsOpen()) {
      EXPECT_TRUE(file.WriteLine("new"));
      EXPECT_TRUE(file.Close());
    }
  }
  // Only the link row writes. The target gains one line after its old content, and the FIFO and
  // device rows add nothing.
  EXPECT_EQ(ReadBytes(target), "old\r\nnew\r\n");  // appended through the link, not blocked
}

TEST(TextFile, ErrnoThatReadsAsACodeKeepsItsOwnText) {
  // EIO is errno 5, ENETUNREACH 101: they are not "acesso negado" or "disco cheio".
  struct TRow {
    int errnoValue;
    const char* reason;
  };
  // ENETDOWN, EISCONN and EISDIR also fall back to the numbered text, while EACCES and ENOSPC get
  // their own texts.
  const TRow rows[] = {
      {EIO, "erro de E/S 5"},       {ENETUNREACH, "erro de E/S 101"}, {ENETDOWN, "erro de E/S 100"},
      {EISCONN, "erro de E/S 106"}, {EISDIR, "erro de E/S 21"},       {EACCES, "acesso negado"},
      {ENOSPC, "disco cheio"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.errnoValue);
    EXPECT_EQ(IoErrorText(IoErrorCode(row.errnoValue)), row.reason);
  }
}

TEST(TextFile, ReadOnlyFileSystemIsAccessDenied) {
  TTempDir dir;
  const std::string mountPoint = dir / "ro";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  // This is a 64k tmpfs, read-only as the test name says. Where mounting is not possible, the test
  // is skipped rather than failed.
  TTmpfsMount mount(mountPoint, "64k", true);
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  TTextFile file;
  EXPECT_FALSE(file.Create(mountPoint + "/TODOS.m3u"));
  // Both a new file and an append are refused with code 5, the same code the FIFO and device rows
  // give.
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
    GTEST_SKIP() << mount.SkipReason();
  }
  const std::string path = mountPoint + "/TODOS.m3u";
  TTextFile file;
  ASSERT_TRUE(file.Create(path));
  // Each line is 101 bytes, so 2000 lines would be 202000 bytes, over three times the 64k mount.
  // The loop must therefore run into the full disk.
  const std::string line(99, 'x');  // 101 bytes with CR LF
  bool wrote = true;
  // The loop stops at the first failed WriteLine. The failure may instead appear only at Close,
  // which is why the two results are checked together.
  for (int i = 0; i < 2000 && wrote; ++i) {
    wrote = file.WriteLine(line);
  }
  const bool closed = file.Close();
  EXPECT_FALSE(wrote && closed);
  EXPECT_EQ(file.ErrorCode(), 101);
  const std::string kept = ReadBytes(path);
  EXPECT_GT(kept.size(), 0u);
  // The file keeps what fitted, starting with a whole first line, but never all 2000 lines.
  EXPECT_LT(kept.size(), 2000u * 101u);
  EXPECT_EQ(kept.substr(0, 101), line + "\r\n");
}

TEST(TextFile, FullDiskAtCloseIsReported) {
  TTempDir dir;
  const std::string mountPoint = dir / "full";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  TTmpfsMount mount(mountPoint, "8k");
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  // The filler takes the whole 8k, leaving no room for the first flush.
  WriteBytes(mountPoint + "/filler", std::string(8192, 'f'));
  TTextFile file;
  ASSERT_TRUE(file.Create(mountPoint + "/ABBA.m3u"));
  EXPECT_TRUE(file.WriteLine("fits in the buffer"));  // nothing reaches the disk yet
  // The buffered line is only flushed at Close, so Close must be the call that fails with code
  // 101.
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.ErrorCode(), 101);
}

}  // namespace

namespace {

// A playlist name another user made a link to a file of the running user's is not written
// through, whether the list is made anew or grows; the user's own link is.
TEST(TextFile, AnotherUsersLinkIsNeverWrittenThrough) {
  // TFakeOwners treats uid 0 as the running user; 4242 only needs to be a different uid.
  constexpr uid_t kRunning = 0;
  constexpr uid_t kOther = 4242;
  // Each pass gets a fresh temporary folder, so the create run and the append run never see each
  // other's files.
  for (const bool append : {false, true}) {
    TTempDir dir;
    std::filesystem::create_directory(dir / "shared");
    WriteBytes(dir / "victim", "victim\n");
    const std::string playlist = dir / "shared/Fulano.m3u";
    std::filesystem::create_symlink(dir / "victim", playlist);
    TFakeOwners owners(kRunning);
    // The folder and the link in it belong to the other user, while the link's target belongs to
    // the running user.
    owners.Own(dir / "shared", kOther);
    owners.Own(playlist, kOther);
    owners.Own(dir / "victim", kRunning);

    TTextFile file;
    // Create and OpenAppend are both refused with IoErrorCode(EACCES). The victim keeps its bytes,
    // which a Create through the link would have truncated.
    EXPECT_FALSE(append ? file.OpenAppend(playlist) : file.Create(playlist)) << append;
    EXPECT_EQ(file.ErrorCode(), IoErrorCode(EACCES)) << append;
    EXPECT_EQ(ReadBytes(dir / "victim"), "victim\n") << append;

    // Once the link is the running user's own, it is followed. Create replaces the target's
    // content, OpenAppend adds after it, and the link itself stays a link.
    owners.Own(playlist, kRunning);
    ASSERT_TRUE(append ? file.OpenAppend(playlist) : file.Create(playlist)) << append;
    EXPECT_TRUE(file.WriteLine("x.mp3"));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes(dir / "victim"), append ? "victim\nx.mp3\r\n" : "x.mp3\r\n") << append;
    EXPECT_TRUE(std::filesystem::is_symlink(playlist));
  }
}

}  // namespace
