// SPDX-License-Identifier: GPL-3.0-or-later
#include "fsys/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

// Kept as is when it already ends in "/" (the root too), so no "//" appears; an empty folder gives
// "/".
std::string FolderPrefix(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') {
    return folder;
  }
  return folder + "/";
}

std::string JoinPath(const std::string& folder, const std::string& entry) {
  return FolderPrefix(folder) + entry;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FullFolder(const std::string& folder) {
  std::error_code ec;
  // An empty text resolves as ".", the working folder.
  const std::filesystem::path absolute = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
  if (ec) {
    return folder;
  }
  std::string text = absolute.lexically_normal().string();
  // A trailing "/" that normalising keeps is cut, but never the root's single one.
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

int MakeFolders(const std::string& path) {
  // Starts past the leading "/": "/a/b" makes "/a", then "/a/b", the last when slash is npos and
  // substr takes all.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
    if (slash == std::string::npos) {
      return 0;
    }
  }
}
