#pragma once
// A small tmpfs mounted on a test's folder: a full disk (a tiny size) or a read-only file
// system (access denied even for root). Needs root; tests skip when the mount fails.

#include <sys/mount.h>

#include <string>

class TTmpfsMount {
 public:
  TTmpfsMount(const std::string& folder, const std::string& size, bool readOnly = false) : m_folder(folder) {
    const std::string options = "size=" + size;
    const unsigned long flags = readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL;
    m_mounted = mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) == 0;
  }
  ~TTmpfsMount() {
    if (m_mounted) {
      umount2(m_folder.c_str(), MNT_DETACH);
    }
  }
  TTmpfsMount(const TTmpfsMount&) = delete;
  TTmpfsMount& operator=(const TTmpfsMount&) = delete;

  bool Mounted() const { return m_mounted; }

 private:
  std::string m_folder;
  bool m_mounted = false;
};
