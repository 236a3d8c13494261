// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text files the program writes (playlists, reports): lines of exact bytes, CR LF after each.
// Every failure keeps its error code; what was written before it stays. Only regular files are
// written: a FIFO, a device or a socket at the path is refused as "acesso negado".

#include <cstdio>
#include <string>
#include <string_view>

class TTextFile {
 public:
  TTextFile() = default;
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Creates the file empty, replacing one that exists. False on failure (see ErrorCode).
  bool Create(const std::string& path);
  // Creates the file, which must not exist yet (a name of the program's own).
  bool CreateNew(const std::string& path);
  // Opens the file for appending, creating it when it does not exist.
  bool OpenAppend(const std::string& path);
  // Writes the bytes and CR LF.
  bool WriteLine(std::string_view bytes);
  // Writes both pieces as one line, without joining them first.
  bool WriteLine(std::string_view first, std::string_view second);
  // Flushes and closes; a failure to flush (a full disk) is an error too.
  bool Close();

  bool IsOpen() const { return m_fd >= 0; }
  // The program's I/O error code of the first failure (IoErrorCode), 0 when none.
  int ErrorCode() const { return m_errorCode; }

 private:
  bool Open(const std::string& path, int flags);
  bool Flush();
  bool Fail(int errnoValue);

  int m_fd = -1;
  std::string m_buffer;
  int m_errorCode = 0;
};
