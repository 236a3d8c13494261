// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Rebuild.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "fsys/Paths.h"
#include "store/PendingMarker.h"

namespace {

// Keeps errno across clean-up calls that may change it.
class TKeepErrno {
 public:
  TKeepErrno() : m_error(errno) {}
  ~TKeepErrno() { errno = m_error; }
  TKeepErrno(const TKeepErrno&) = delete;
  TKeepErrno& operator=(const TKeepErrno&) = delete;

 private:
  int m_error;
};

// Copies `length` bytes from `in` at `inOffset` to `out` at `outOffset`: copy_file_range where
// the file systems allow it, else read and write.
bool CopyBytes(const TFd& in, std::int64_t inOffset, const TFd& out, std::int64_t outOffset,
               std::int64_t length) {
  off_t inPos = static_cast<off_t>(inOffset);
  off_t outPos = static_cast<off_t>(outOffset);
  off_t left = static_cast<off_t>(length);
  bool fast = true;
  std::string buffer;
  while (left > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<off_t>(left, off_t{1} << 30));
    if (fast) {
      const ssize_t done = copy_file_range(in.Get(), &inPos, out.Get(), &outPos, chunk, 0);
      if (done > 0) {
        left -= done;
        continue;
      }
      if (done < 0 && errno == EINTR) {
        continue;
      }
      if (done == 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
                        errno != EBADF && errno != ETXTBSY)) {
        if (done == 0) {
          errno = EIO;  // the file got shorter
        }
        return false;
      }
      fast = false;
    }
    if (!ReadAt(in, inPos, std::min<std::size_t>(chunk, std::size_t{1} << 20), buffer) || buffer.empty() ||
        !WriteAt(out, outPos, buffer)) {
      if (buffer.empty()) {
        errno = EIO;
      }
      return false;
    }
    const off_t moved = static_cast<off_t>(buffer.size());
    inPos += moved;
    outPos += moved;
    left -= moved;
  }
  return true;
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reaches the entry to replace with the new content of the file of `info`, read by the name
// `fileName`: the name itself unless it is a symbolic link, whose target is replaced so that the
// link stays a link. The link must be one a change may follow (fsys/Reach.h), and its target's
// folder, opened from the link's real path, must hold that very file under the name: else ESTALE.
bool ReachReplaced(const std::string& fileName, const struct stat& info, TPendingRewrite& pending) {
  std::string entry;
  TFd folder = OpenParentFolder(fileName, entry);
  struct stat now {};
  if (!folder.Valid() || fstatat(folder.Get(), entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  pending.target = fileName;
  if (S_ISLNK(now.st_mode)) {
    struct stat folderInfo {};
    if (fstat(folder.Get(), &folderInfo) != 0) {
      return false;
    }
    if (!MayFollowForChange(now, folderInfo, info)) {
      errno = ESTALE;  // not the link the file was opened through
      return false;
    }
    char* resolved = realpath(fileName.c_str(), nullptr);
    if (resolved == nullptr) {
      return false;
    }
    pending.target = resolved;
    free(resolved);
    folder = OpenParentFolder(pending.target, entry);
    if (!folder.Valid() || fstatat(folder.Get(), entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
  }
  if (!S_ISREG(now.st_mode) || !SameFile(now, info)) {
    errno = ESTALE;
    return false;
  }
  struct stat folderInfo {};
  if (fstat(folder.Get(), &folderInfo) != 0) {
    return false;
  }
  std::string unused;
  SplitPath(pending.target, pending.folder, unused);
  pending.entry = entry;
  pending.folderDevice = folderInfo.st_dev;
  pending.folderInode = folderInfo.st_ino;
  pending.folderFd = std::make_shared<const TFd>(std::move(folder));
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SyncFolder(const std::string& folder) {
  const TFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.Valid() && Flush(fd.Get()) == 0;
}

// The folder of a rewrite. One opened as a place alone (a folder the user may enter but not
// list) cannot be flushed itself: fsync says EBADF.
bool SyncFolder(const TPendingRewrite& pending) { return Flush(pending.folderFd->Get()) == 0; }

std::string FullFolder(const std::string& folder) {
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    return folder;
  }
  std::string full = resolved;
  free(resolved);
  return full;
}

// A record in the state folder: "PID\0FIELD\0FIELD\0...", flushed before what it claims exists.
// `fields` may use the record's own path. Its path, or empty with errno.
template <typename TFields>
std::string WriteRecord(const std::string& kind, const TFields& fields) {
  if (!MarkRecordsPending()) {
    return {};
  }
  const std::string records = RebuildRecordFolder();
  if (const int error = MakeFolders(records); error != 0) {
    errno = error;
    return {};
  }
  // The writer's process id is in the name too, so that a record cut short by a kill tells
  // whose it was.
  std::string path = records + "/" + kind + "-" + std::to_string(getpid()) + "-XXXXXX";
  KillPoint();
  const TFd fd(mkostemp(path.data(), O_CLOEXEC));
  if (!fd.Valid()) {
    return {};
  }
  std::string text = std::to_string(getpid());
  text += '\0';
  for (const std::string& field : fields(path)) {
    text += field;
    text += '\0';
  }
  KillPoint();
  if (!WriteAll(fd.Get(), text) || Flush(fd.Get()) != 0 || !SyncFolder(records)) {
    const TKeepErrno keep;
    unlink(path.c_str());
    return {};
  }
  return path;
}

// The hidden names of this process in a folder: a record claims the prefix before the first
// name appears, and goes when the last file under such a name has been renamed or removed.
struct TClaim {
  std::string folder;
  std::string record;
  std::string prefix;
  int users = 0;
  unsigned next = 0;
};

std::vector<TClaim>& Claims() {
  static std::vector<TClaim> claims;
  return claims;
}

bool Claimed(const std::string& recordPath) {
  const std::vector<TClaim>& claims = Claims();
  return std::any_of(claims.begin(), claims.end(),
                     [&recordPath](const TClaim& claim) { return claim.record == recordPath; });
}

struct TRecord {
  std::string path;
  long pid = 0;
  std::vector<std::string> fields;
};

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// This process's own records are in use only while it holds their claim (Claimed).
bool ProcessRuns(long pid) {
  return pid != getpid() && pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The records of `kind` whose process has ended; with `folder`, only those whose first field is
// that folder.
std::vector<TRecord> EndedRecords(const std::string& kind, const std::string* folder,
                                  std::size_t fieldCount) {
  std::vector<TRecord> found;
  const std::string recordFolder = RebuildRecordFolder();
  DIR* dir = opendir(recordFolder.c_str());
  if (dir == nullptr) {
    return found;
  }
  const std::string start = kind + "-";
  while (const dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name).substr(0, start.size()) != start) {
      continue;
    }
    TRecord record;
    record.path = recordFolder + "/" + entry->d_name;
    FILE* file = std::fopen(record.path.c_str(), "rbe");
    if (file == nullptr) {
      continue;
    }
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
      text.append(buffer, n);
    }
    std::fclose(file);
    std::vector<std::string> fields;
    for (std::size_t from = 0, end; (end = text.find('\0', from)) != std::string::npos; from = end + 1) {
      fields.push_back(text.substr(from, end - from));
    }
    if (fields.size() != fieldCount + 1) {
      // Cut short while it was written: it claimed nothing yet (a record is flushed before what
      // it claims exists), so once its writer has ended it goes.
      const std::string_view rest = std::string_view(entry->d_name).substr(start.size());
      const long writer = std::strtol(std::string(rest.substr(0, rest.find('-'))).c_str(), nullptr, 10);
      if (rest.find('-') != std::string_view::npos && writer > 0 && !ProcessRuns(writer) &&
          !Claimed(record.path)) {
        unlink(record.path.c_str());
      }
      continue;
    }
    record.pid = std::strtol(fields[0].c_str(), nullptr, 10);
    record.fields.assign(fields.begin() + 1, fields.end());
    if (!ProcessRuns(record.pid) && !Claimed(record.path) &&
        (folder == nullptr || SameFolder(record.fields[0], *folder))) {
      found.push_back(std::move(record));
    }
  }
  closedir(dir);
  return found;
}

// The record's own unique name gives the prefix: ".quarn-rebuild-XXXXXX-".
std::string PrefixOf(const std::string& recordPath) {
  return ".quarn-rebuild-" + recordPath.substr(recordPath.size() - 6) + "-";
}

// Where the folder of a rewrite is now, for a record: the path of its open descriptor (it may
// have been renamed since it was opened), else its path made absolute.
std::string FullFolder(const TPendingRewrite& pending) {
  char target[PATH_MAX];
  const std::string fdPath = "/proc/self/fd/" + std::to_string(pending.folderFd->Get());
  const ssize_t length = readlink(fdPath.c_str(), target, sizeof target);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof target && target[0] == '/') {
    return std::string(target, static_cast<std::size_t>(length));
  }
  return FullFolder(pending.folder);
}

// Claims hidden names in the folder of `pending` (by its path, as the claims know it).
bool Claim(const TPendingRewrite& pending) {
  const std::string& folder = pending.folder;
  std::vector<TClaim>& claims = Claims();
  for (TClaim& claim : claims) {
    if (claim.folder == folder) {
      ++claim.users;
      return true;
    }
  }
  TClaim claim;
  claim.folder = folder;
  claim.record = WriteRecord("rebuild", [&pending](const std::string& path) {
    return std::vector<std::string>{FullFolder(pending), PrefixOf(path)};
  });
  if (claim.record.empty()) {
    return false;
  }
  claim.prefix = PrefixOf(claim.record);
  claim.users = 1;
  claims.push_back(std::move(claim));
  return true;
}

void Release(const std::string& folder) {
  std::vector<TClaim>& claims = Claims();
  for (auto it = claims.begin(); it != claims.end(); ++it) {
    if (it->folder == folder) {
      if (--it->users == 0) {
        KillPoint();
        unlink(it->record.c_str());
        claims.erase(it);
      }
      return;
    }
  }
}

// A fresh hidden name (an entry of the folder) for a temporary file in a claimed folder.
std::string ClaimedName(const std::string& folder) {
  for (TClaim& claim : Claims()) {
    if (claim.folder == folder) {
      return claim.prefix + std::to_string(claim.next++);
    }
  }
  return {};
}

// The extended attributes of `from` (POSIX ACLs among them) put on `to`, as far as permitted.
void CopyAttributes(const TFd& from, const TFd& to) {
  std::string names(256, '\0');
  ssize_t length = flistxattr(from.Get(), names.data(), names.size());
  if (length < 0 && errno == ERANGE) {
    length = flistxattr(from.Get(), nullptr, 0);
    if (length > 0) {
      names.resize(static_cast<std::size_t>(length));
      length = flistxattr(from.Get(), names.data(), names.size());
    }
  }
  if (length <= 0) {
    return;
  }
  names.resize(static_cast<std::size_t>(length));
  std::string value;
  for (std::size_t from0 = 0, end; (end = names.find('\0', from0)) != std::string::npos; from0 = end + 1) {
    const std::string name = names.substr(from0, end - from0);
    const ssize_t size = fgetxattr(from.Get(), name.c_str(), nullptr, 0);
    if (size < 0) {
      continue;
    }
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(from.Get(), name.c_str(), value.data(), value.size());
    if (got >= 0) {
      static_cast<void>(fsetxattr(to.Get(), name.c_str(), value.data(), static_cast<std::size_t>(got), 0));
    }
  }
}

bool WriteTemporary(const TPendingRewrite& pending, const TFd& source, const struct stat& info,
                    const std::string& prefix, std::int64_t copyFrom, std::int64_t copyTo,
                    std::string_view suffix) {
  const TFd& temp = pending.temp;
  if (!WriteAt(temp, 0, prefix)) {
    return false;
  }
  const auto copied = static_cast<std::int64_t>(prefix.size());
  if (!CopyBytes(source, copyFrom, temp, copied, copyTo - copyFrom)) {
    return false;
  }
  if (!suffix.empty() && !WriteAt(temp, copied + copyTo - copyFrom, suffix)) {
    return false;
  }
  if (pending.copyBack) {
    return true;  // only the content goes back, into the file itself
  }
  // Owner and group where permitted: an owner may give a file any group of its own. Where neither
  // is permitted the new file stays the running user's, as any copy of it would.
  const bool owned = fchown(temp.Get(), info.st_uid, info.st_gid) == 0 ||
                     fchown(temp.Get(), static_cast<uid_t>(-1), info.st_gid) == 0;
  static_cast<void>(owned);
  CopyAttributes(source, temp);
  // Last: a change of owner clears the set-id bits, and an ACL sets the group bits.
  return fchmod(temp.Get(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

// Makes the waiting files durable: one syncfs per file system where that is whole, else one
// fsync per file. A syncfs that reports an error falls back to the files' own fsyncs, so that
// only a file whose own flush fails is given up.
void FlushAll(std::vector<TPendingRewrite>& list, std::vector<int>& errors) {
  struct TDevice {
    dev_t device;
    std::size_t files;
    int fd;
    bool synced;
  };
  std::vector<TDevice> devices;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (errors[i] != 0) {
      continue;
    }
    const auto same = [&](const TDevice& d) { return d.device == list[i].device; };
    if (const auto it = std::find_if(devices.begin(), devices.end(), same); it != devices.end()) {
      ++it->files;
    } else {
      devices.push_back({list[i].device, 1, list[i].temp.Get(), false});
    }
  }
  for (TDevice& d : devices) {
    KillPoint();
    d.synced = d.files >= kSyncfsFrom && SyncfsIsWhole(d.fd) && FlushFileSystem(d.fd) == 0;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (errors[i] != 0) {
      continue;
    }
    const auto same = [&](const TDevice& d) { return d.device == list[i].device; };
    if (!std::find_if(devices.begin(), devices.end(), same)->synced && Flush(list[i].temp.Get()) != 0) {
      errors[i] = errno;
      Abandon(list[i]);
    }
  }
}

// Gives an unnamed temporary file its hidden name in the claimed folder.
bool NameTemporary(TPendingRewrite& pending) {
  if (!pending.tempName.empty()) {
    return true;
  }
  const std::string name = ClaimedName(pending.folder);
  if (name.empty()) {
    errno = EIO;
    return false;
  }
  const std::string fdPath = "/proc/self/fd/" + std::to_string(pending.temp.Get());
  const int folder = pending.folderFd->Get();
  KillPoint();
  if (linkat(AT_FDCWD, fdPath.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
      linkat(pending.temp.Get(), "", folder, name.c_str(), AT_EMPTY_PATH) != 0) {
    return false;
  }
  pending.tempName = name;
  return true;
}

// Copies `bytes` of `from` into the file `to` itself, then cuts it there and flushes it. The
// space is reserved first (the file's size stays), so that a full disk stops the copy before it
// begins.
bool CopyInto(const TFd& from, std::int64_t bytes, const TFd& to) {
  struct stat now {};
  if (fstat(to.Get(), &now) != 0) {
    return false;
  }
  if (bytes > now.st_size && fallocate(to.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return false;
  }
  return CopyBytes(from, 0, to, 0, bytes) && ftruncate(to.Get(), static_cast<off_t>(bytes)) == 0 &&
         Flush(to.Get()) == 0;
}

// A file with several hard links keeps them: its new content, durable under a hidden name, is
// copied into the same inode under a record that lets the next run finish a copy cut short.
bool CopyBack(TPendingRewrite& pending, std::size_t index) {
  if (!NameTemporary(pending) || !SyncFolder(pending)) {
    return false;
  }
  const std::string record = WriteRecord("copy", [&](const std::string&) {
    const std::string fullFolder = FullFolder(pending);
    return std::vector<std::string>{fullFolder, pending.tempName, Join(fullFolder, pending.entry),
                                    std::to_string(pending.device), std::to_string(pending.inode)};
  });
  if (record.empty()) {
    return false;
  }
  struct stat now {};
  const TFd original(openat(pending.folderFd->Get(), pending.entry.c_str(),
                            O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (!original.Valid() || fstat(original.Get(), &now) != 0 || now.st_dev != pending.device ||
      now.st_ino != pending.inode) {
    const int error = original.Valid() ? ESTALE : errno;
    unlink(record.c_str());
    errno = error;
    return false;
  }
  if (const TRebuildSeam& seam = RebuildSeam(); seam.fault) {
    if (const int error = seam.fault(TRebuildStep::BeforeCopyBack, index); error != 0) {
      errno = error;
      pending.tempName.clear();
      return false;
    }
  }
  if (!CopyInto(pending.temp, pending.bytes, original)) {
    // The record and the hidden file stay: the next run finishes the copy.
    pending.tempName.clear();
    return false;
  }
  unlinkat(pending.folderFd->Get(), pending.tempName.c_str(), 0);
  pending.tempName.clear();
  unlink(record.c_str());
  return true;
}

}  // namespace

TRebuildSeam& RebuildSeam() {
  static TRebuildSeam seam;
  return seam;
}

bool StartRewrite(const std::string& fileName, const TFd& source, const struct stat& info,
                  const std::string& prefix, std::int64_t copyFrom, TPendingRewrite& pending,
                  std::int64_t copyTo, std::string_view suffix) {
  pending = TPendingRewrite();
  if (copyTo < 0) {
    copyTo = info.st_size;
  }
  if (copyFrom < 0 || copyFrom > copyTo || copyTo > info.st_size) {
    errno = EINVAL;
    return false;
  }
  if (!ReachReplaced(fileName, info, pending)) {
    const TKeepErrno keep;
    pending = TPendingRewrite();
    return false;
  }
  pending.device = info.st_dev;
  pending.inode = info.st_ino;
  pending.sourceSize = static_cast<std::int64_t>(info.st_size);
  pending.sourceModified = info.st_mtim;
  pending.bytes = static_cast<std::int64_t>(prefix.size() + suffix.size()) + copyTo - copyFrom;
  pending.copyBack = info.st_nlink > 1;
  const TRebuildSeam& seam = RebuildSeam();
  if (!seam.namedTemps) {
    pending.temp = TFd(openat(pending.folderFd->Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  }
  if (!pending.temp.Valid()) {
    // No unnamed files here (FAT, exFAT, NFS): a hidden name the folder's record claims.
    if (!seam.namedTemps && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return false;
    }
    if (!Claim(pending)) {
      return false;
    }
    pending.claimed = true;
    pending.tempName = ClaimedName(pending.folder);
    pending.temp = TFd(openat(pending.folderFd->Get(), pending.tempName.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
    if (!pending.temp.Valid()) {
      const TKeepErrno keep;
      pending.tempName.clear();
      Abandon(pending);
      return false;
    }
  }
  if (!WriteTemporary(pending, source, info, prefix, copyFrom, copyTo, suffix)) {
    const TKeepErrno keep;
    Abandon(pending);
    return false;
  }
  return true;
}

void Abandon(TPendingRewrite& pending) {
  const TKeepErrno keep;
  pending.temp.Close();
  if (!pending.tempName.empty() && pending.folderFd) {
    unlinkat(pending.folderFd->Get(), pending.tempName.c_str(), 0);
  }
  if (pending.claimed) {
    Release(pending.folder);
  }
  pending = TPendingRewrite();
}

void ShareFolder(TPendingRewrite& pending, const std::vector<TPendingRewrite>& waiting) {
  if (waiting.empty() || !waiting.back().folderFd || !pending.folderFd) {
    return;
  }
  const TPendingRewrite& last = waiting.back();
  if (last.folderFd != pending.folderFd && last.folderDevice == pending.folderDevice &&
      last.folderInode == pending.folderInode) {
    pending.folderFd = last.folderFd;
  }
}

std::vector<int> FinishRewrites(std::vector<TPendingRewrite>& list) {
  std::vector<int> errors(list.size(), 0);
  const TRebuildSeam& seam = RebuildSeam();
  const auto fail = [&](std::size_t i, int error) {
    errors[i] = error;
    Abandon(list[i]);
  };
  const auto faultAt = [&](TRebuildStep step) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (errors[i] == 0 && seam.fault) {
        if (const int error = seam.fault(step, i); error != 0) {
          fail(i, error);
        }
      }
    }
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].temp.Valid()) {
      errors[i] = EBADF;
    }
  }
  faultAt(TRebuildStep::BeforeFlush);
  // An unnamed file gets its hidden name only after the flush; the folder's record goes first.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (errors[i] == 0 && !list[i].claimed) {
      if (!Claim(list[i])) {
        fail(i, errno);
      } else {
        list[i].claimed = true;
      }
    }
  }
  FlushAll(list, errors);
  faultAt(TRebuildStep::AfterFlush);
  std::vector<const TPendingRewrite*> renamedIn;  // one rewrite of each folder renamed into
  for (std::size_t i = 0; i < list.size(); ++i) {
    TPendingRewrite& pending = list[i];
    if (errors[i] != 0) {
      continue;
    }
    if (seam.fault) {
      if (const int error = seam.fault(TRebuildStep::BeforeRename, i); error != 0) {
        fail(i, error);
        continue;
      }
    }
    // The name must still lead to the file that was copied, as it was copied: another program
    // that wrote to it since would lose what it wrote.
    const int folder = pending.folderFd->Get();
    struct stat now {};
    if (fstatat(folder, pending.entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != pending.device || now.st_ino != pending.inode || now.st_size != pending.sourceSize ||
        now.st_mtim.tv_sec != pending.sourceModified.tv_sec ||
        now.st_mtim.tv_nsec != pending.sourceModified.tv_nsec) {
      fail(i, ESTALE);
      continue;
    }
    KillPoint();
    const bool placed =
        pending.copyBack ? CopyBack(pending, i)
                         : NameTemporary(pending) &&
                               renameat(folder, pending.tempName.c_str(), folder, pending.entry.c_str()) == 0;
    if (!placed) {
      fail(i, errno != 0 ? errno : EIO);
      continue;
    }
    if (!pending.copyBack) {
      pending.tempName.clear();
      const auto sameFolder = [&pending](const TPendingRewrite* other) {
        return other->folderDevice == pending.folderDevice && other->folderInode == pending.folderInode;
      };
      if (std::none_of(renamedIn.begin(), renamedIn.end(), sameFolder)) {
        renamedIn.push_back(&pending);
      }
    }
    pending.temp.Close();
  }
  // The renames reach the disk before the records that claim the hidden names go.
  for (const TPendingRewrite* pending : renamedIn) {
    KillPoint();
    static_cast<void>(SyncFolder(*pending));
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (errors[i] == 0) {
      Abandon(list[i]);  // nothing is left to remove: this releases the folder's claim
    }
  }
  return errors;
}

bool RewriteWholeFile(const std::string& fileName, const TFd& source, const struct stat& info,
                      const std::string& prefix, std::int64_t copyFrom, std::int64_t copyTo,
                      std::string_view suffix) {
  std::vector<TPendingRewrite> list(1);
  if (!StartRewrite(fileName, source, info, prefix, copyFrom, list[0], copyTo, suffix)) {
    return false;
  }
  const int error = FinishRewrites(list)[0];
  errno = error;
  return error == 0;
}

namespace {

// The files whose copy-back could not be finished: never written before it is.
std::mutex& UnfinishedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::pair<dev_t, ino_t>>& Unfinished() {
  static std::vector<std::pair<dev_t, ino_t>> files;
  return files;
}

// A folder that can be reached now: a record of one that cannot (gone, or on a stick that is
// not plugged in) waits for a later run.
bool Reachable(const std::string& folder) {
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What became of a record: finished (it goes), failed again (it stays for another try), or
// waiting because nothing it names is there (a stick not plugged in, its mount point left empty).
enum class TOutcome { Finished, Failed, Waiting };

// Finishes a copy into a hard-linked file cut short, from its hidden file.
TOutcome FinishCopy(const TRecord& record) {
  const std::string hidden = Join(record.fields[0], record.fields[1]);
  const TFd from(open(hidden.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat fromInfo {};
  struct stat now {};
  if (!from.Valid() && lstat(record.fields[2].c_str(), &now) != 0) {
    return TOutcome::Waiting;
  }
  if (from.Valid() && fstat(from.Get(), &fromInfo) == 0) {
    // The recorded path is the file's own, its links resolved when the copy began: a link there
    // now is not followed.
    std::string entry;
    const TFd folder = OpenParentFolder(record.fields[2], entry);
    const TFd to(folder.Valid() ? openat(folder.Get(), entry.c_str(),
                                         O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW)
                                : -1);
    const bool same = to.Valid() && fstat(to.Get(), &now) == 0 && S_ISREG(now.st_mode) &&
                      std::to_string(now.st_dev) == record.fields[3] &&
                      std::to_string(now.st_ino) == record.fields[4];
    if (same && !CopyInto(from, fromInfo.st_size, to)) {
      return TOutcome::Failed;
    }
  }
  unlink(hidden.c_str());
  unlink(record.path.c_str());
  return TOutcome::Finished;
}

// Removes the hidden files of a claim on `folder`'s names. A folder without a single entry is
// taken for an empty mount point: the record waits.
TOutcome RemoveClaimed(const TRecord& record, const std::string& folder) {
  const std::string& prefix = record.fields[1];
  if (prefix.size() < 16) {
    return TOutcome::Failed;  // not a prefix the program writes: nothing is touched
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return TOutcome::Waiting;
  }
  std::vector<std::string> names;
  bool empty = true;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    empty = empty && (name == "." || name == "..");
    if (name.substr(0, prefix.size()) == prefix) {
      names.emplace_back(name);
    }
  }
  closedir(dir);
  if (empty) {
    return TOutcome::Waiting;
  }
  for (const std::string& name : names) {
    unlink(Join(folder, name).c_str());
  }
  unlink(record.path.c_str());
  return TOutcome::Finished;
}

}  // namespace

void RemoveRebuildLeftovers(const std::string& folder) {
  // A copy into a hard-linked file cut short is finished from its hidden file first.
  for (const TRecord& record : EndedRecords("copy", &folder, 5)) {
    static_cast<void>(FinishCopy(record));
  }
  for (const TRecord& record : EndedRecords("rebuild", &folder, 2)) {
    static_cast<void>(RemoveClaimed(record, folder));
  }
}

TRebuildRecovery RecoverRebuildRecords() {
  TRebuildRecovery recovery;
  std::vector<std::pair<dev_t, ino_t>> unfinished;
  if (!RecordsMayBePending()) {
    // No record was written since the last run that found none.
    const std::lock_guard<std::mutex> lock(UnfinishedMutex());
    Unfinished().clear();
    return recovery;
  }
  for (const TRecord& record : EndedRecords("copy", nullptr, 5)) {
    const TOutcome outcome = Reachable(record.fields[0]) ? FinishCopy(record) : TOutcome::Waiting;
    if (outcome == TOutcome::Finished) {
      recovery.finished.push_back(record.fields[2]);
      continue;
    }
    if (outcome == TOutcome::Waiting) {
      ++recovery.waiting;
    } else {
      recovery.failed.emplace_back(record.fields[2], errno);
    }
    unfinished.emplace_back(static_cast<dev_t>(std::strtoull(record.fields[3].c_str(), nullptr, 10)),
                            static_cast<ino_t>(std::strtoull(record.fields[4].c_str(), nullptr, 10)));
  }
  for (const TRecord& record : EndedRecords("rebuild", nullptr, 2)) {
    if (RemoveClaimed(record, record.fields[0]) == TOutcome::Waiting) {
      ++recovery.waiting;
    }
  }
  {
    const std::lock_guard<std::mutex> lock(UnfinishedMutex());
    Unfinished() = std::move(unfinished);
  }
  // Run after the in-place writes' recovery (core/Recovery.cpp): the marker goes once neither
  // kind of record is left.
  DropPendingMarkerIfIdle();
  return recovery;
}

bool CopyUnfinished(const struct stat& info) {
  const std::lock_guard<std::mutex> lock(UnfinishedMutex());
  const auto& files = Unfinished();
  return std::find(files.begin(), files.end(), std::make_pair(info.st_dev, info.st_ino)) != files.end();
}

std::string RebuildRecordFolder() {
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* user = getpwuid(getuid());
      home = user != nullptr ? user->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.local/state";
  }
  if (base.back() != '/') {
    base += '/';
  }
  return base + "quarn-m3u/rebuilds";
}
