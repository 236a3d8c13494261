// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files of other users where a test cannot make a second user: while a TFakeOwners lives, the
// program sees the owners it was told for the files named (by their inode, so a name swapped
// later keeps its own owner), and runs as `runningUser`. Everything else keeps its real owner.

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>

#include "fsys/Reach.h"

class TFakeOwners {
 public:
  explicit TFakeOwners(uid_t runningUser = geteuid()) {
    Running() = runningUser;
    Owners().clear();
    m_saved = OwnerCalls();
    OwnerCalls() = TOwnerCalls{&FakeOwner, &FakeRunning};
  }
  ~TFakeOwners() {
    OwnerCalls() = m_saved;
    Owners().clear();
  }
  TFakeOwners(const TFakeOwners&) = delete;
  TFakeOwners& operator=(const TFakeOwners&) = delete;

  // The entry itself (a link stays a link); false when it does not exist.
  bool Own(const std::string& path, uid_t owner) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      return false;
    }
    Owners()[{info.st_dev, info.st_ino}] = owner;
    return true;
  }
  void RunAs(uid_t user) { Running() = user; }

 private:
  static std::map<std::pair<dev_t, ino_t>, uid_t>& Owners() {
    static std::map<std::pair<dev_t, ino_t>, uid_t> owners;
    return owners;
  }
  static uid_t& Running() {
    static uid_t user = 0;
    return user;
  }
  static uid_t FakeOwner(const struct stat& info) {
    const auto it = Owners().find({info.st_dev, info.st_ino});
    return it != Owners().end() ? it->second : info.st_uid;
  }
  static uid_t FakeRunning() { return Running(); }

  TOwnerCalls m_saved{};
};
