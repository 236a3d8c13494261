// SPDX-License-Identifier: GPL-3.0-or-later
// The floors of the tag tools, and the file sets they are measured on. Each floor does for every
// "*.mp3" of a folder the least a tag tool must do there, with nothing else around it:
//   read  DIR      open, read the first 10 bytes and the last 128, close
//   write DIR      open, read the first 10 bytes, write 4096 bytes at the start and the last 128,
//                  close (a tag rewritten in place)
//   copy  SRC DST  each file read and written to a new one, flushed (a rebuild's floor)
//   make  DIR COUNT SIZE [tagged]   a file set: "Banda - Album - 01 Musica.mp3" names, SIZE bytes
//                  of audio; tagged: with a 4096-byte ID3v2 tag and an ID3v1 tag, one file in ten
//                  repeating the tags of another (comparar-tags finds pairs)
// The files of a set share one length, so the floors take it once instead of an fstat per file.
// Usage: bench_tag_floors MODE ARGS...   (prints the count of files it went through)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    std::perror(dir.c_str());
    std::exit(1);
  }
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0) {
      names.push_back(name);
    }
  }
  closedir(d);
  return names;
}

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) {
      std::perror("write");
      std::exit(1);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

std::string Frame(const char* id, const std::string& text) {
  const std::string content = std::string(1, '\0') + text;
  std::string frame = id;
  for (int s = 24; s >= 0; s -= 8) {
    frame += static_cast<char>((content.size() >> s) & 0xFF);
  }
  return frame + std::string(2, '\0') + content;
}

std::string Field(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, '\0');
  return field;
}

// The length of the folder's files (they share one), from the first of them.
off_t SetLength(const std::string& dir, const std::vector<std::string>& names) {
  struct stat st {};
  if (names.empty() || stat((dir + "/" + names.front()).c_str(), &st) != 0) {
    return 0;
  }
  return st.st_size;
}

int Make(const std::string& dir, int count, size_t size, bool tagged) {
  mkdir(dir.c_str(), 0755);
  std::string audio(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    audio[i] = static_cast<char>((i * 131 + 7) % 251);
  }
  for (size_t i = 0; i + 4 < size; i += 417) {
    std::memcpy(&audio[i], "\xFF\xFB\x90\x64", 4);
  }
  for (int i = 0; i < count; ++i) {
    char name[200];
    std::snprintf(name, sizeof name, "Banda %03d - Album %02d - %02d Musica %06d.mp3", i % 500, i % 37,
                  i % 20, i);
    std::string bytes = audio;
    if (tagged) {
      const int k = i % 10 == 9 ? i - 9 : i;
      const std::string title = "Musica " + std::to_string(k);
      const std::string artist = "Banda " + std::to_string(k % 500);
      const std::string frames = Frame("TIT2", title) + Frame("TPE1", artist) + Frame("TALB", "Album");
      // A 4096-byte tag, as a rebuild writes it: a new one fits in place.
      const size_t tag = 4096 - 10;
      std::string header("ID3\x03\x00\x00", 6);
      for (int s = 21; s >= 0; s -= 7) {
        header += static_cast<char>((tag >> s) & 0x7F);
      }
      const std::string v1 = "TAG" + Field(title, 30) + Field(artist, 30) + Field("Album", 30) + "2002" +
                             Field("", 30) + std::string(1, '\xFF');
      bytes = header + frames + std::string(tag - frames.size(), '\0') + audio + v1;
    }
    const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    WriteAll(fd, bytes.data(), bytes.size());
    close(fd);
  }
  return count;
}

int Read(const std::string& dir) {
  const std::vector<std::string> names = Names(dir);
  const off_t length = SetLength(dir, names);
  char head[10];
  char tail[128];
  long sum = 0;
  std::string path;
  for (const auto& name : names) {
    path.assign(dir).append("/").append(name);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    sum += pread(fd, head, sizeof head, 0);
    sum += pread(fd, tail, sizeof tail, length - static_cast<off_t>(sizeof tail));
    close(fd);
  }
  return sum >= 0 ? static_cast<int>(names.size()) : 0;
}

int Write(const std::string& dir) {
  const std::vector<std::string> names = Names(dir);
  const off_t length = SetLength(dir, names);
  char head[10];
  std::string tag(4096, '\0');
  std::memcpy(tag.data(), "ID3\x03\x00\x00\x00\x00\x1F\x76", 10);
  std::string block = "TAG" + std::string(125, ' ');
  std::string path;
  long sum = 0;
  for (const auto& name : names) {
    path.assign(dir).append("/").append(name);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    sum += pread(fd, head, sizeof head, 0);
    sum += pwrite(fd, tag.data(), tag.size(), 0);
    sum += pwrite(fd, block.data(), block.size(), length - static_cast<off_t>(block.size()));
    close(fd);
  }
  return sum >= 0 ? static_cast<int>(names.size()) : 0;
}

int Copy(const std::string& src, const std::string& dst) {
  mkdir(dst.c_str(), 0755);
  std::vector<char> buffer(1 << 16);
  const std::vector<std::string> names = Names(src);
  for (const auto& name : names) {
    const int in = open((src + "/" + name).c_str(), O_RDONLY);
    const int out = open((dst + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ssize_t r = 0;
    while ((r = read(in, buffer.data(), buffer.size())) > 0) {
      WriteAll(out, buffer.data(), static_cast<size_t>(r));
    }
    fsync(out);
    close(out);
    close(in);
  }
  return static_cast<int>(names.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  int files = -1;
  if (mode == "make" && argc >= 5) {
    files = Make(argv[2], std::atoi(argv[3]), std::strtoul(argv[4], nullptr, 10), argc > 5);
  } else if (mode == "read") {
    files = Read(argv[2]);
  } else if (mode == "write") {
    files = Write(argv[2]);
  } else if (mode == "copy" && argc >= 4) {
    files = Copy(argv[2], argv[3]);
  }
  if (files < 0) {
    std::fprintf(stderr, "uso: bench_tag_floors make|read|write|copy PASTA ...\n");
    return 2;
  }
  std::printf("%d arquivos\n", files);
  return 0;
}
