// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh exFAT image mounted through FUSE on a loop device for the test's length: a file system
// that ignores letter case, as the FAT and exFAT sticks of car radios and players do. Needs root,
// exfatprogs and exfat-fuse; a test skips when the mount failed:
//
//   TExfatMount stick(dir);
//   if (!stick.Mounted()) {
//     GTEST_SKIP() << stick.SkipReason();
//   }

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"

class TExfatMount {
 public:
  // Mounts on `dir`/`name`, made here; the image is `dir`/`name`.img.
  explicit TExfatMount(const TTempDir& dir, const std::string& name = "exfat") : m_folder(dir / name) {
    std::filesystem::create_directory(m_folder);
    const std::string image = m_folder + ".img";
    if (geteuid() != 0) {
      m_reason = "needs root for a loop device";
      return;
    }
    if (!Step({"truncate", "-s", "8M", image}) || !Step({"mkfs.exfat", image}, "exfatprogs")) {
      return;
    }
    const TProcessResult loop = RunProcess({"losetup", "-f", "--show", image});
    if (loop.exitCode != 0 || loop.out.empty()) {
      m_reason = "no free loop device: " + FirstLine(loop.err);
      return;
    }
    m_loop = loop.out.substr(0, loop.out.find('\n'));
    m_mounted = Step({"mount.exfat-fuse", m_loop, m_folder}, "exfat-fuse");
  }
  ~TExfatMount() {
    if (m_mounted) {
      RunProcess({"umount", m_folder});
    }
    if (!m_loop.empty()) {
      RunProcess({"losetup", "-d", m_loop});
    }
  }
  TExfatMount(const TExfatMount&) = delete;
  TExfatMount& operator=(const TExfatMount&) = delete;

  bool Mounted() const { return m_mounted; }
  // Unmounts the stick as pulling it out does, leaving its mount point an empty folder; Plug
  // mounts it again at the same place.
  bool Unplug() {
    m_mounted = m_mounted && RunProcess({"umount", m_folder}).exitCode != 0;
    return !m_mounted;
  }
  bool Plug() {
    m_mounted =
        m_mounted || (!m_loop.empty() && RunProcess({"mount.exfat-fuse", m_loop, m_folder}).exitCode == 0);
    return m_mounted;
  }
  std::string SkipReason() const { return "exFAT not mountable here: " + m_reason; }
  const std::string& Folder() const { return m_folder; }
  std::string operator/(const std::string& name) const { return m_folder + "/" + name; }
  // The names in the mounted folder as the file system keeps them, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  // Runs one step of the set-up; on failure keeps why, naming the package of a missing program.
  bool Step(const std::vector<std::string>& argv, const std::string& package = "coreutils") {
    const TProcessResult run = RunProcess(argv);
    if (run.exitCode == 0) {
      return true;
    }
    m_reason = run.exitCode < 0 ? argv[0] + " (" + package + ") is missing"
                                : argv[0] + " failed: " + FirstLine(run.err);
    return false;
  }

  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

  std::string m_folder;
  std::string m_loop;
  std::string m_reason;
  bool m_mounted = false;
};
