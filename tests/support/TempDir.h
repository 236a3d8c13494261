// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder per test, removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

class TTempDir {
 public:
  TTempDir() : TTempDir(std::filesystem::temp_directory_path().string()) {}
  // A fresh folder in `base` (a test that needs a file system of a kind: /dev/shm is tmpfs).
  explicit TTempDir(const std::string& base) {
    std::string pattern = (std::filesystem::path(base) / "quarn-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
  }
  ~TTempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::remove_all(m_path, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::string Str() const { return m_path.string(); }
  std::string operator/(std::string_view name) const { return (m_path / std::string(name)).string(); }

 private:
  std::filesystem::path m_path;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    return {};
  }
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Every file and folder below `dir` by its relative path: a file's bytes, or "<pasta>".
inline std::map<std::string, std::string> Contents(const TTempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    const std::string name = std::filesystem::relative(entry.path(), dir.Path()).string();
    files[name] = entry.is_directory() ? "<pasta>" : ReadBytes(entry.path().string());
  }
  return files;
}

// As Contents, with each file's bytes as their size and hash: short enough to print when two
// folders of large files differ.
inline std::map<std::string, std::string> Fingerprints(const TTempDir& dir) {
  std::map<std::string, std::string> files = Contents(dir);
  for (auto& [name, bytes] : files) {
    if (bytes != "<pasta>") {
      bytes = std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return files;
}
