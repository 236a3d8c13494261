#pragma once
// POSIX file access shared by the tag classes. Only regular files are opened: a FIFO, device,
// socket or folder gives an error at once, without blocking. Symbolic links are followed.

#include <sys/stat.h>

#include <cstdint>
#include <string>

// An open file descriptor, closed when it goes out of scope.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : m_fd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) {
      Close();
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  bool Close();  // true when there was nothing to close or close succeeded

 private:
  int m_fd = -1;
};

// Opens a regular file (flags O_RDONLY or O_RDWR) without blocking and fills `info`.
TFd OpenRegular(const std::string& fileName, int flags, struct stat& info);

// Reopens the file of `info` for reading and writing, after making it writable by its owner
// ("attributes none"). Fails when the name no longer leads to the same file.
TFd ReopenWritable(const std::string& fileName, const TFd& readOnly, const struct stat& info);

// Makes the open file writable by its owner; other permission bits stay.
bool MakeOwnerWritable(const TFd& fd, const struct stat& info);

// Reads up to `length` bytes at `offset`; fewer only at the end of the file. False on an error.
bool ReadAt(const TFd& fd, std::int64_t offset, std::size_t length, std::string& out);

// Writes all of `bytes` at `offset`.
bool WriteAt(const TFd& fd, std::int64_t offset, const std::string& bytes);

// Replaces the file `fileName` (opened as `source`, described by `info`) by `prefix` followed by
// its bytes from `copyFrom` to its end. The new content is written whole to a temporary file,
// created exclusively in the same folder ("name~" when free, else another free name), flushed,
// then renamed over the file the name leads to (a symbolic link stays a link) in one atomic step.
// The new file keeps the permission bits, made writable by the owner. On failure the file is
// untouched and no temporary file is left.
bool RewriteWholeFile(const std::string& fileName, const TFd& source, const struct stat& info,
                      const std::string& prefix, std::int64_t copyFrom);
