#pragma once
// Tag tool fixtures built byte by byte: a few MPEG audio frames, ID3v1 blocks, ID3v2.3 tags, and
// a runner for Python (mutagen) with its arguments as argv.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

// `count` MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, 417 bytes), bodies in a byte pattern so
// a moved or changed byte shows.
inline std::string AudioFrames(int count) {
  std::string bytes;
  for (int f = 0; f < count; ++f) {
    bytes += std::string("\xFF\xFB\x90\x64", 4);
    for (int i = 4; i < 417; ++i) {
      bytes += static_cast<char>((i * 7 + f) % 251);
    }
  }
  return bytes;
}

inline std::string Field(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, '\0');
  return field;
}

// An ID3v1.1 block (track not 0) or ID3v1.0 block; texts are Windows-1252 bytes.
inline std::string V1Block(std::string_view title, std::string_view artist, std::string_view album,
                           std::string_view year = "1999", std::string_view comment = "",
                           std::uint8_t track = 0, std::uint8_t genre = 255) {
  std::string block = "TAG" + Field(title, 30) + Field(artist, 30) + Field(album, 30) + Field(year, 4);
  if (track != 0) {
    block += Field(comment, 28) + '\0' + static_cast<char>(track);
  } else {
    block += Field(comment, 30);
  }
  block += static_cast<char>(genre);
  return block;
}

inline std::string BigEndian32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>(n & 0xFF)};
}

// An ID3v2.3 frame: id, size, no flags, content (encoding byte included).
inline std::string Frame23(std::string_view id, std::string_view content) {
  return std::string(id) + BigEndian32(static_cast<std::uint32_t>(content.size())) + std::string(2, '\0') +
         std::string(content);
}

// A text frame with encoding 0 (Windows-1252 bytes).
inline std::string Text23(std::string_view id, std::string_view text) {
  return Frame23(id, std::string(1, '\0') + std::string(text));
}

// An ID3v2 tag of `version` holding `frames` and `padding` zero bytes.
inline std::string Tag2(std::string_view frames, std::size_t padding = 64, char version = 3) {
  const std::size_t size = frames.size() + padding;
  std::string tag = std::string("ID3") + version + std::string(2, '\0');
  for (int shift = 21; shift >= 0; shift -= 7) {
    tag += static_cast<char>((size >> shift) & 0x7F);
  }
  return tag + std::string(frames) + std::string(padding, '\0');
}

struct TProcessResult {
  int exitCode = -1;
  std::string out;
};

// Runs `argv` (argv[0] looked up in PATH) without a shell; standard output captured.
inline TProcessResult RunProcess(const std::vector<std::string>& argv) {
  TProcessResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

// A Python that has mutagen (Debian's, else the one in PATH); empty when none has.
inline std::string MutagenPython() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    if (RunProcess({python, "-c", "import mutagen"}).exitCode == 0) {
      return python;
    }
  }
  return {};
}

// A tmpfs mounted on `dir` for one test (root only); Mounted() false when it could not be.
class TTmpfsMount {
 public:
  TTmpfsMount(const std::string& dir, const std::string& options) : m_dir(dir) {
    m_mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TTmpfsMount() {
    if (m_mounted) {
      umount2(m_dir.c_str(), MNT_DETACH);
    }
  }
  TTmpfsMount(const TTmpfsMount&) = delete;
  TTmpfsMount& operator=(const TTmpfsMount&) = delete;

  bool Mounted() const { return m_mounted; }
  // Makes the mount read-only (after files were put in it).
  bool MakeReadOnly() { return mount("tmpfs", m_dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  std::string m_dir;
  bool m_mounted = false;
};
