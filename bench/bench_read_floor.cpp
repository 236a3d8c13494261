// SPDX-License-Identifier: GPL-3.0-or-later
// The read floor of an extended playlist: for every "*.mp3" of a folder, open it, read its first
// 10 bytes (an ID3v2 header) and its last 128 (an ID3v1 block), close it. Prints the file count.
// Usage: bench_read_floor FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: bench_read_floor PASTA\n");
    return 2;
  }
  const std::string folder = argv[1];
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  long files = 0;
  long bytes = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".mp3") != 0) {
      continue;
    }
    const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    char head[10];
    char tail[128];
    bytes += read(fd, head, sizeof head);
    if (lseek(fd, -static_cast<off_t>(sizeof tail), SEEK_END) >= 0) {
      bytes += read(fd, tail, sizeof tail);
    }
    close(fd);
    ++files;
  }
  closedir(dir);
  std::printf("%ld arquivos, %ld bytes lidos\n", files, bytes);
  return 0;
}
