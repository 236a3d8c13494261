// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <sstream>

#include "fsys/IoError.h"
#include "fsys/Paths.h"
#include "fsys/Reach.h"
#include "fsys/Rename.h"
#include "id3/FrameEdit.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "id3/OwnedFrames.h"
#include "id3/TagImage.h"
#include "store/FileAccess.h"
#include "store/TagFile.h"

namespace {

// Whether each byte stands as itself in a field: "!".."~" but "%".
constexpr std::array<bool, 256> kPlain = [] {
  // Built at compile time. Space, control bytes, '%' and bytes at or above 0x7F are escaped, so a
  // field never holds a space or newline, which SplitFields and ParseJournal's line split rely on.
  std::array<bool, 256> plain{};
  for (std::size_t byte = '!'; byte <= '~'; ++byte) {
    plain[byte] = byte != '%';
  }
  return plain;
}();

// Bytes outside "!".."~" and "%" as "%XX", appended to `out`.
void AppendEscaped(std::string& out, std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  const std::size_t at = out.size();
  out.resize(at + 3 * bytes.size());  // room for every byte escaped; cut to what was written
  char* into = out.data() + at;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (kPlain[byte]) {
      *into++ = c;
    } else {
      // A space (0x20) becomes "%20", and a byte 0xC3 becomes "%C3", with upper-case digits.
      into[0] = '%';
      into[1] = digits[byte >> 4U];
      into[2] = digits[byte & 0x0FU];
      into += 3;
    }
  }
  // Cuts off the room reserved for escapes that did not happen.
  out.resize(static_cast<std::size_t>(into - out.data()));
}

constexpr std::string_view kMagic = "quarn-m3u-historico";
constexpr std::string_view kSuffix = ".historico";
// A version 1 tag block is exactly 128 bytes; ParseV1 rejects any other size.
constexpr std::size_t kV1Block = 128;
// A batch writing its journal as it goes writes it in pieces of this size.
constexpr std::size_t kJournalPiece = std::size_t{256} << 10;

// The FNV-1a 64 offset basis and prime.
constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// The `hash` argument lets a running hash continue, as TJournalHash::Value does for its last
// bytes.
std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = kFnvStart) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

// Every byte's two lower-case hex digits.
constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char digits[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = digits[byte >> 4U];
    pairs[2 * byte + 1] = digits[byte & 0x0FU];
  }
  return pairs;
}();

void AppendHex(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  out.resize(at + bytes.size() * 2);
  char* into = out.data() + at;
  for (const char c : bytes) {
    std::memcpy(into, &kHexPairs[2 * static_cast<unsigned char>(c)], 2);
    into += 2;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// An odd length fails at once. On a bad digit, `bytes` keeps what was decoded before it.
bool FromHex(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2 != 0) {
    return false;
  }
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace

// The checksum of a version 2 journal, fed in pieces: FNV-1a 64 over 8-byte little-endian words,
// each product folded with its high half (h = (h ^ w) * prime; h ^= h >> 32), then the last 0 to
// 7 bytes one by one as FNV-1a 64. A word at a time: eight times fewer steps than byte by byte.
class TJournalHash {
 public:
  // Words are cut at fixed offsets of the whole stream, not of each call, so the result does not
  // depend on how the bytes are split. Add of 5 bytes and then 6 stores 5 pending, takes 3 to
  // complete a word and hash it, then keeps 3 pending: the same as one Add of all 11.
  void Add(std::string_view bytes) {
    if (m_pendingSize > 0) {
      const std::size_t taken = std::min(bytes.size(), sizeof m_pending - m_pendingSize);
      std::memcpy(m_pending + m_pendingSize, bytes.data(), taken);
      m_pendingSize += taken;
      bytes.remove_prefix(taken);
      if (m_pendingSize < sizeof m_pending) {
        return;
      }
      Word(m_pending);
      m_pendingSize = 0;
    }
    const char* at = bytes.data();
    const char* const end = at + bytes.size() / 8 * 8;
    for (; at != end; at += 8) {
      Word(at);
    }
    // The tail of fewer than 8 bytes waits for the next Add or for Value.
    m_pendingSize = bytes.size() % 8;
    std::memcpy(m_pending, end, m_pendingSize);
  }
  // Const: the tail is hashed byte by byte into a copy of the running value, so Value may be read
  // and more bytes added after it.
  std::uint64_t Value() const { return Fnv1a(std::string_view(m_pending, m_pendingSize), m_hash); }

 private:
  void Word(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    // The word is read as little-endian on every host, so a journal checks the same on either byte
    // order.
    if constexpr (std::endian::native == std::endian::big) {
      word = __builtin_bswap64(word);
    }
    m_hash = (m_hash ^ word) * kFnvPrime;
    m_hash ^= m_hash >> 32U;
  }

  std::uint64_t m_hash = kFnvStart;
  char m_pending[8] = {};
  std::size_t m_pendingSize = 0;
};

namespace {

// The checksum of a journal's text of format `version`.
std::uint64_t JournalHash(std::string_view text, std::uint64_t version) {
  if (version < 2) {
    return Fnv1a(text);
  }
  TJournalHash hash;
  hash.Add(text);
  return hash.Value();
}

// Always 16 lower-case hex digits, zero-padded, which is the form ParseHash demands.
std::string HashText(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Hashes arbitrary bytes, as TFolderLock does for a folder path to name its lock file.
std::string HashText(std::string_view bytes) { return HashText(Fnv1a(bytes)); }

// The lines of the folders the batch makes and removes, from the `made`th and the `removed`th on.
std::string FolderLines(const TJournal& journal, std::size_t made, std::size_t removed) {
  std::string text;
  for (std::size_t i = made; i < journal.madeFolders.size(); ++i) {
    text.append("pasta-nova ").append(EscapeField(journal.madeFolders[i])) += '\n';
  }
  for (std::size_t i = removed; i < journal.removedFolders.size(); ++i) {
    text.append("pasta-removida ").append(EscapeField(journal.removedFolders[i])) += '\n';
  }
  return text;
}

// The header lines of a journal: everything before its entries.
std::string FormatHeader(const TJournal& journal) {
  std::string text;
  auto line = [&text](std::string_view word, std::string_view field) {
    text.append(word);
    text += ' ';
    text.append(field);
    text += '\n';
  };
  line(kMagic, std::to_string(kJournalVersion));
  line("id", EscapeField(journal.id));
  line("quando", std::to_string(journal.when));
  line("acao", EscapeField(journal.action));
  line("pasta", EscapeField(journal.folder));
  if (!journal.undoes.empty()) {
    line("desfaz", EscapeField(journal.undoes));
  }
  if (!journal.redoes.empty()) {
    line("refaz", EscapeField(journal.redoes) + ' ' + EscapeField(journal.redoesUndo));
  }
  if (journal.marksDone) {
    text += "marca-feitos\n";
  }
  text += FolderLines(journal, 0, 0);
  return text;
}

// The line that closes the entries: their count and the hash of every byte before it.
std::string FimLine(std::size_t count, std::uint64_t hash) {
  return "fim " + std::to_string(count) + ' ' + HashText(hash) + '\n';
}

// Splits at single spaces and keeps empty fields: "a  b" gives "a", "" and "b". An empty line
// gives one empty field, so f[0] always exists for callers.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = line.find(' ', start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? line.size() - start : end - start));
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return fields;
}

// An empty block is written as "-", and a 128-byte block as 256 hex digits.
void AppendV1(std::string& out, const std::string& block) {
  if (block.empty()) {
    out += '-';
  } else {
    AppendHex(out, block);
  }
}

bool ParseV1(std::string_view field, std::string& block) {
  if (field == "-") {
    block.clear();
    return true;
  }
  return FromHex(field, block) && block.size() == kV1Block;
}

// A missing tag is "-". A present one is "+" followed by one "=field" per field, so an empty field
// still shows as the word "=".
void AppendV2Line(std::string& out, std::string_view side, const TV2State& state) {
  out.append("v2 ").append(side);
  if (!state.present) {
    out.append(" -\n");
    return;
  }
  out.append(" +");
  for (const std::string& field : state.fields) {
    out.append(" =");
    AppendEscaped(out, field);
  }
  out += '\n';
}

// fields[0] is "v2" and fields[1] the side. Only "-" alone, or "+" with exactly kTagFieldCount "="
// fields, is accepted; "-" resets the state to an absent, empty one.
bool ParseV2(const std::vector<std::string_view>& fields, TV2State& state) {
  if (fields.size() == 3 && fields[2] == "-") {
    state = TV2State();
    return true;
  }
  if (fields.size() != 3 + kTagFieldCount || fields[2] != "+") {
    return false;
  }
  state.present = true;
  state.fields.resize(kTagFieldCount);
  for (std::size_t i = 0; i < kTagFieldCount; ++i) {
    const std::string_view field = fields[3 + i];
    if (field.empty() || field[0] != '=' || !UnescapeField(field.substr(1), state.fields[i])) {
      return false;
    }
  }
  return true;
}

// A checksum as HashText writes it.
bool ParseHash(std::string_view text, std::uint64_t& value) {
  std::string bytes;
  if (text.size() != 16 || !FromHex(text, bytes)) {
    return false;
  }
  value = 0;
  for (const char c : bytes) {
    value = (value << 8) | static_cast<unsigned char>(c);
  }
  return true;
}

// Only plain decimal digits are accepted: no sign, no space, no empty text.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  value = std::strtoull(std::string(text).c_str(), nullptr, 10);
  return true;
}

// mkdir -p: 0 or the errno of the first step that failed.
int MakeFolderPath(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const std::string part = path.substr(0, at);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
      }
    }
  }
  return 0;
}

// The id is UTC time to the millisecond, then the process id and a per-process counter, so two
// batches of one process in the same millisecond still differ. `when` gets the same instant in
// whole seconds.
std::string NewId(std::int64_t& when) {
  static int counter = 0;
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  when = ms / 1000;
  const std::time_t seconds = static_cast<std::time_t>(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // The fixed-width time comes first, so sorting ids by name sorts them by time, which
  // JournalFiles and PruneJournals rely on.
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03d-%d-%d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000),
                static_cast<int>(getpid()), ++counter);
  return text;
}

// Seconds since 1970 of a journal file's name ("20261216T113000.123-..."); -1 when it has none.
std::int64_t TimeOfName(const std::string& name) {
  std::tm utc{};
  if (std::sscanf(name.c_str(), "%4d%2d%2dT%2d%2d%2d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec) != 6) {
    return -1;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&utc));
}

// False, with errno, when not every byte went in.
bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      errno = n == 0 ? EIO : errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string EscapeField(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendEscaped(out, bytes);
  return out;
}

// Rejects a '%' without two hex digits after it, and any raw byte outside '!'..'~'. Lower-case
// digits and needlessly plain bytes are accepted too.
bool UnescapeField(std::string_view field, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte == '%') {
      // "%4" at the end: i + 2 equals the size, so the field is rejected.
      if (i + 2 >= field.size()) {
        return false;
      }
      const int high = HexDigit(field[i + 1]);
      const int low = HexDigit(field[i + 2]);
      if (high < 0 || low < 0) {
        return false;
      }
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (byte > ' ' && byte < 0x7F) {
      bytes += field[i];
    } else {
      return false;
    }
  }
  return true;
}

namespace {

// A name of one level in a folder.
bool IsEntryName(std::string_view name) {
  // The two-character view makes find_first_of look for a NUL as well as '/'.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// A path below the folder: names joined by "/", none of them "." or "..".
bool IsPathInside(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (!IsEntryName(path.substr(start, slash - start))) {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    start = slash + 1;
  }
}

// A path's folder part ("" for a bare name) and its last name.
std::pair<std::string_view, std::string_view> FolderAndName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::pair{std::string_view(), path}
                                         : std::pair{path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

// A tag entry only needs its name inside the folder. A rename must also keep its file name and
// move at most one level. Its first failing path goes to `outside`.
bool EntryInsideFolder(const TJournalEntry& entry, std::string& outside) {
  if (!IsPathInside(entry.name)) {
    outside = entry.name;
    return false;
  }
  if (!entry.IsRename()) {
    return true;
  }
  if (!IsPathInside(entry.newName)) {
    outside = entry.newName;
    return false;
  }
  // A rename within the file's own folder, or a move one performer folder down or its way back:
  // "D/Sub/name" on one side, "D/name" on the other.
  const auto [folder, name] = FolderAndName(entry.name);
  const auto [newFolder, newName] = FolderAndName(entry.newName);
  if (folder == newFolder) {
    return true;
  }
  // Worked case: "D/x.mp3" to "D/Sub/x.mp3" gives upper "D", lower "D/Sub" and cut 2. The names
  // match, "D/" prefixes lower, and no '/' follows, so it passes. "D/Sub/Deep/x.mp3" fails on the
  // slash after cut.
  const bool down = newFolder.size() > folder.size();
  const std::string_view upper = down ? folder : newFolder;
  const std::string_view lower = down ? newFolder : folder;
  const std::size_t cut = upper.empty() ? 0 : upper.size() + 1;
  if (name == newName && lower.size() > cut && lower.substr(0, upper.size()) == upper &&
      (upper.empty() || lower[upper.size()] == '/') && lower.find('/', cut) == std::string_view::npos) {
    return true;
  }
  // Reports the deeper side when moving down or at equal depth, else the old name.
  outside = down || folder.size() == newFolder.size() ? entry.newName : entry.name;
  return false;
}

// The made and removed folders are checked before the entries; the first path that leaves the
// folder is reported.
bool JournalInsideFolder(const TJournal& journal, std::string& outside) {
  for (const std::vector<std::string>* folders : {&journal.madeFolders, &journal.removedFolders}) {
    for (const std::string& folder : *folders) {
      if (!IsPathInside(folder)) {
        outside = folder;
        return false;
      }
    }
  }
  for (const TJournalEntry& entry : journal.entries) {
    if (!EntryInsideFolder(entry, outside)) {
      return false;
    }
  }
  return true;
}

// A rename is one line, with two more fields only for a link. A tag entry is a "tag" line followed
// by its v1 and v2 lines, which ParseJournal attaches to the entry just before them, so this order
// must hold.
void AppendEntryText(std::string& text, const TJournalEntry& entry) {
  if (entry.IsRename()) {
    text += "renomear ";
    text += std::to_string(entry.device);
    text += ' ';
    text += std::to_string(entry.inode);
    text += ' ';
    AppendEscaped(text, entry.name);
    text += ' ';
    AppendEscaped(text, entry.newName);
    if (entry.IsLink()) {
      text += ' ';
      AppendEscaped(text, entry.linkBefore);
      text += ' ';
      AppendEscaped(text, entry.linkAfter);
    }
    text += '\n';
    return;
  }
  text += "tag ";
  AppendEscaped(text, entry.name);
  text += '\n';
  // What a write leaves as it found is "=": a batch run again over its own tags.
  if (entry.v1) {
    text.append("v1 ");
    AppendV1(text, entry.v1Before);
    if (entry.v1After == entry.v1Before) {
      text.append(" =\n");
    } else {
      text += ' ';
      AppendV1(text, entry.v1After);
      text += '\n';
    }
  }
  if (entry.v2) {
    AppendV2Line(text, "antes", entry.v2Before);
    if (entry.v2After == entry.v2Before) {
      text.append("v2 depois =\n");
    } else {
      AppendV2Line(text, "depois", entry.v2After);
    }
    // ParseJournal takes an image line only after a v2 line, and a "v2 quadros" line only after an
    // image line.
    if (!entry.v2Image.empty()) {
      text.append("v2 imagem ");
      AppendEscaped(text, entry.v2Image);
      text += ' ';
      text.append(HashText(entry.v2OwnedSum));
      text += ' ';
      text.append(HashText(entry.v2OthersSum));
      text += '\n';
    }
    if (!entry.v2Frames.empty()) {
      text.append("v2 quadros");
      for (const std::string& key : entry.v2Frames) {
        text += ' ';
        AppendEscaped(text, key);
      }
      text += '\n';
    }
  }
}

// The checksum covers the header and every entry line. Status lines come after "fim", so they can
// be appended later without rewriting the hash.
std::string FormatJournal(const TJournal& journal) {
  std::string text = FormatHeader(journal);
  for (const TJournalEntry& entry : journal.entries) {
    AppendEntryText(text, entry);
  }
  text += FimLine(journal.entries.size(), JournalHash(text, kJournalVersion));
  text += StatusLines(journal);
  return text;
}

// At most one of desfeito-por and refeito-por is written; undoneBy wins when both are set.
std::string StatusLines(const TJournal& journal) {
  std::string text;
  for (const std::size_t entry : journal.done) {
    text += "feito " + std::to_string(entry) + "\n";
  }
  if (journal.finished) {
    text += "concluido\n";
  }
  if (!journal.undoneBy.empty()) {
    text += "desfeito-por " + EscapeField(journal.undoneBy) + "\n";
  } else if (!journal.redoneBy.empty()) {
    text += "refeito-por " + EscapeField(journal.redoneBy) + "\n";
  }
  return text;
}

std::optional<TJournal> ParseJournal(std::string_view text, std::string& error, bool entries) {
  const std::string damaged = "histórico danificado";
  // The magic word must be followed by a space and then the format number.
  if (text.substr(0, kMagic.size() + 1) != std::string(kMagic) + ' ') {
    error = "não é um histórico do quarn-m3u";
    return std::nullopt;
  }
  const std::size_t firstEnd = text.find('\n');
  std::uint64_t version = 0;
  if (firstEnd == std::string_view::npos ||
      !ParseNumber(text.substr(kMagic.size() + 1, firstEnd - kMagic.size() - 1), version)) {
    error = damaged;
    return std::nullopt;
  }
  // An older format is accepted and checked with its own hash algorithm; only a newer one is
  // refused.
  if (version > static_cast<std::uint64_t>(kJournalVersion)) {
    error = "histórico de uma versão mais nova do programa (formato " + std::to_string(version) + ")";
    return std::nullopt;
  }
  // The line "fim N HASH" vouches for every byte before it; only status lines follow it.
  std::size_t lastStart = text.find("\nfim ");
  const std::size_t lastEnd =
      lastStart == std::string_view::npos ? lastStart : text.find('\n', lastStart + 1);
  if (lastEnd == std::string_view::npos) {
    error = "histórico incompleto (cortado no fim)";
    return std::nullopt;
  }
  // Moved past the '\n' so the hashed text ends with the newline before "fim", as FormatJournal
  // hashed it.
  ++lastStart;
  const std::vector<std::string_view> last = SplitFields(text.substr(lastStart, lastEnd - lastStart));
  std::uint64_t count = 0;
  if (last.size() != 3 || !ParseNumber(last[1], count)) {
    error = "histórico incompleto (cortado no fim)";
    return std::nullopt;
  }
  if (last[2] != HashText(JournalHash(text.substr(0, lastStart), version))) {
    error = damaged;
    return std::nullopt;
  }
  TJournal journal;
  bool hasId = false;
  bool hasFolder = false;
  std::size_t at = firstEnd + 1;
  while (at < lastStart) {
    const std::size_t end = text.find('\n', at);
    const std::vector<std::string_view> f = SplitFields(text.substr(at, end - at));
    at = end + 1;
    const std::string_view word = f[0];
    std::string value;
    bool ok = true;
    // With `entries` false, entry lines are skipped unparsed, so a caller that needs only the
    // header pays nothing for them.
    if (!entries && (word == "renomear" || word == "tag" || word == "v1" || word == "v2")) {
      continue;  // vouched for by the checksum
    }
    if (word == "id" && f.size() == 2) {
      ok = UnescapeField(f[1], journal.id);
      hasId = true;
    } else if (word == "quando" && f.size() == 2) {
      std::uint64_t when = 0;
      ok = ParseNumber(f[1], when);
      journal.when = static_cast<std::int64_t>(when);
    } else if (word == "acao" && f.size() == 2) {
      ok = UnescapeField(f[1], journal.action);
    } else if (word == "pasta" && f.size() == 2) {
      ok = UnescapeField(f[1], journal.folder);
      hasFolder = true;
    } else if (word == "desfaz" && f.size() == 2) {
      ok = UnescapeField(f[1], journal.undoes);
    } else if (word == "refaz" && f.size() == 3) {
      ok = UnescapeField(f[1], journal.redoes) && UnescapeField(f[2], journal.redoesUndo);
    } else if (word == "marca-feitos" && f.size() == 1) {
      journal.marksDone = true;
    } else if ((word == "pasta-nova" || word == "pasta-removida") && f.size() == 2) {
      ok = UnescapeField(f[1], value);
      (word == "pasta-nova" ? journal.madeFolders : journal.removedFolders).push_back(value);
    } else if (word == "renomear" && (f.size() == 5 || f.size() == 7)) {
      TJournalEntry entry;
      ok = ParseNumber(f[1], entry.device) && ParseNumber(f[2], entry.inode) &&
           UnescapeField(f[3], entry.name) && UnescapeField(f[4], entry.newName) && !entry.name.empty() &&
           !entry.newName.empty();
      if (f.size() == 7) {
        ok = ok && UnescapeField(f[5], entry.linkBefore) && UnescapeField(f[6], entry.linkAfter) &&
             !entry.linkBefore.empty() && !entry.linkAfter.empty();
      }
      journal.entries.push_back(std::move(entry));
    } else if (word == "tag" && f.size() == 2) {
      TJournalEntry entry;
      ok = UnescapeField(f[1], entry.name) && !entry.name.empty();
      journal.entries.push_back(std::move(entry));
    } else if (word == "v1" && f.size() == 3 && !journal.entries.empty() &&
               !journal.entries.back().IsRename()) {
      TJournalEntry& entry = journal.entries.back();
      entry.v1 = true;
      ok = ParseV1(f[1], entry.v1Before);
      // "=" means the write left the block as it found it: after is a copy of before.
      if (ok && f[2] == "=") {
        entry.v1After = entry.v1Before;
      } else {
        ok = ok && ParseV1(f[2], entry.v1After);
      }
    } else if (word == "v2" && f.size() == 5 && f[1] == "imagem" && version >= 3 &&
               !journal.entries.empty() && journal.entries.back().v2 &&
               journal.entries.back().v2Image.empty()) {
      TJournalEntry& entry = journal.entries.back();
      ok = UnescapeField(f[2], entry.v2Image) && TagImageLength(entry.v2Image) >= 0 &&
           ParseHash(f[3], entry.v2OwnedSum) && ParseHash(f[4], entry.v2OthersSum);
    } else if (word == "v2" && f.size() >= 3 && f[1] == "quadros" && version >= 4 &&
               !journal.entries.empty() && !journal.entries.back().v2Image.empty() &&
               journal.entries.back().v2Frames.empty()) {
      TJournalEntry& entry = journal.entries.back();
      for (std::size_t i = 2; ok && i < f.size(); ++i) {
        TFrameKey key;
        ok = UnescapeField(f[i], value) && TFrameKey::Parse(value, key);
        entry.v2Frames.push_back(value);
      }
    } else if (word == "v2" && f.size() >= 3 && !journal.entries.empty() &&
               !journal.entries.back().IsRename() && (f[1] == "antes" || f[1] == "depois")) {
      TJournalEntry& entry = journal.entries.back();
      if (f[1] == "antes") {
        entry.v2 = true;
        ok = ParseV2(f, entry.v2Before);
      } else if (f.size() == 3 && f[2] == "=") {
        // "=" is valid only once an "antes" line has set v2 for this entry.
        ok = entry.v2;  // the same as the line before
        entry.v2After = entry.v2Before;
      } else {
        entry.v2 = true;
        ok = ParseV2(f, entry.v2After);
      }
    } else {
      ok = false;
    }
    if (!ok) {
      error = damaged;
      return std::nullopt;
    }
  }
  // The count from "fim" is kept even when the entries were skipped.
  journal.count = static_cast<std::size_t>(count);
  // id and pasta are required. The count is checked against the entries only when they were
  // parsed.
  if (!hasId || !hasFolder || (entries && count != journal.entries.size())) {
    error = damaged;
    return std::nullopt;
  }
  // Whole by its checksum, which anyone may compute again: the names must stay in the folder.
  if (std::string outside; !JournalInsideFolder(journal, outside)) {
    error = "histórico inválido: a entrada «" + outside + "» sai da pasta";
    return std::nullopt;
  }
  // Status lines are appended without a flush each: a crash may cut the last one short.
  const std::size_t statusEnd = text.rfind('\n') + 1;
  for (at = lastEnd + 1; at < statusEnd;) {
    const std::size_t end = text.find('\n', at);
    const std::vector<std::string_view> f = SplitFields(text.substr(at, end - at));
    at = end + 1;
    std::uint64_t entry = 0;
    // "concluido" stands alone; every other status word takes one argument.
    bool ok = f.size() == (f[0] == "concluido" ? 1U : 2U);
    if (ok && f[0] == "concluido") {
      journal.finished = true;
    } else if (ok && f[0] == "feito") {
      // A done mark must name an entry that exists, by index below the count.
      ok = ParseNumber(f[1], entry) && entry < count;
      journal.done.push_back(static_cast<std::size_t>(entry));
    } else if (ok && f[0] == "desfeito-por") {
      ok = UnescapeField(f[1], journal.undoneBy);
    } else if (ok && f[0] == "refeito-por") {
      ok = UnescapeField(f[1], journal.redoneBy);
      // A later redo cancels an earlier undo, so the last of the two lines wins.
      journal.undoneBy.clear();
    } else {
      ok = false;
    }
    if (!ok) {
      error = damaged;
      return std::nullopt;
    }
  }
  return journal;
}

bool IsNormalBatch(const TJournal& journal) { return journal.undoes.empty() && journal.redoes.empty(); }

bool TellsWhatWasDone(const TJournal& journal) {
  return journal.finished && (journal.marksDone || !IsNormalBatch(journal));
}

std::string JournalFailureText(int error) {
  return "não foi possível gravar o histórico: " + IoErrorReason(error) + "; nada foi alterado";
}

bool JournalEnabled() {
  // Unset, empty or "0" keeps journals on; any other value turns them off.
  const char* off = std::getenv("QUARN_M3U_SEM_HISTORICO");
  return off == nullptr || off[0] == '\0' || std::string_view(off) == "0";
}

std::string JournalFolder() {
  // The folder "historico" sits beside the folder of the rename records.
  const std::string records = RenameRecordFolder();
  return records.substr(0, records.rfind('/')) + "/historico";
}

std::vector<std::string> JournalFiles() {
  std::vector<std::string> names;
  const std::string folder = JournalFolder();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Hidden names are left out, so ".ID.tmp" temporaries are never listed, and the bare suffix
    // alone does not count.
    if (name.size() > kSuffix.size() && name.front() != '.' &&
        name.substr(name.size() - kSuffix.size()) == kSuffix) {
      names.emplace_back(name);
    }
  }
  closedir(dir);
  // Sorted by name, which NewId's time prefix makes oldest first, before the folder is prepended.
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    name = folder + "/" + name;
  }
  return names;
}

std::optional<TJournal> LoadJournal(const std::string& path, std::string& error, bool entries) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "não foi possível ler o histórico " + path;
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  // The whole file is read into memory before parsing, since the checksum covers all bytes before
  // "fim".
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
    text.append(buffer, n);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "não foi possível ler o histórico " + path;
    return std::nullopt;
  }
  return ParseJournal(text, error, entries);
}

std::string JournalPath(const std::string& id) { return JournalFolder() + "/" + id + std::string(kSuffix); }

bool AppendJournalStatus(const TJournal& journal, bool sync) {
  // No O_CREAT: only an existing journal gets status lines. O_APPEND puts them after everything
  // already there.
  const int fd = open(JournalPath(journal.id).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  TJournal status;
  status.done = journal.done;
  status.finished = journal.finished;
  status.undoneBy = journal.undoneBy;
  status.redoneBy = journal.redoneBy;
  // The flush is optional; ParseJournal ignores a last status line cut short.
  const bool written = WriteAll(fd, StatusLines(status)) && (!sync || fdatasync(fd) == 0);
  return close(fd) == 0 && written;
}

// Opened once for all the status lines of a run. If the open fails, m_fd is -1 and every write
// reports false.
TJournalStatus::TJournalStatus(const std::string& id)
    : m_fd(open(JournalPath(id).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}

TJournalStatus::~TJournalStatus() {
  if (m_fd >= 0) {
    close(m_fd);
  }
}

bool TJournalStatus::Done(std::size_t entry) {
  KillPoint();
  // Unflushed, so a mark per entry costs no disk wait; Append flushes.
  return m_fd >= 0 && WriteAll(m_fd, "feito " + std::to_string(entry) + "\n");
}

bool TJournalStatus::Append(std::string_view line) {
  KillPoint();
  return m_fd >= 0 && WriteAll(m_fd, std::string(line) + "\n") && fdatasync(m_fd) == 0;
}

namespace {

// Hidden, so JournalFiles never takes a half-written journal, and RemoveDeadTemporaries can find
// it.
std::string TemporaryJournalPath(const std::string& id) { return JournalFolder() + "/." + id + ".tmp"; }

// A new temporary file for the journal `id`: its descriptor, or -1 with errno.
int OpenTemporaryJournal(const std::string& id) {
  if (const int error = MakeFolderPath(JournalFolder()); error != 0) {
    errno = error;
    return -1;
  }
  return open(TemporaryJournalPath(id).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Flushes and closes the temporary file (`error`: the errno of a write of it that failed, or 0),
// then renames it to the journal's name, the rename itself flushed with the folder. 0, or the
// errno of the first step that failed; a failed one is removed.
int CloseTemporaryJournal(const std::string& id, int fd, int error) {
  // The data is flushed before the rename, so the journal's final name never points at bytes not
  // yet on disk.
  if (error == 0 && fsync(fd) != 0) {
    error = errno;
  }
  if (close(fd) != 0 && error == 0) {
    error = errno;
  }
  const std::string temporary = TemporaryJournalPath(id);
  if (error == 0) {
    KillPoint();
  }
  if (error == 0 && rename(temporary.c_str(), JournalPath(id).c_str()) != 0) {
    error = errno;
  }
  // A failed step leaves no temporary behind.
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  const int dirFd = open(JournalFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    // The folder's flush makes the rename itself durable.
    fsync(dirFd);
    close(dirFd);
  }
  return 0;
}

}  // namespace

bool SaveJournal(const TJournal& journal) {
  const int fd = OpenTemporaryJournal(journal.id);
  // The write's errno is passed in, so a failed write also removes the temporary.
  return fd >= 0 &&
         CloseTemporaryJournal(journal.id, fd, WriteAll(fd, FormatJournal(journal)) ? 0 : errno) == 0;
}

namespace {

// Temporary journals (".ID.tmp") of processes that were killed while writing one.
void RemoveDeadTemporaries() {
  const std::string folder = JournalFolder();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  std::vector<std::string> dead;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    int pid = 0;
    // The id names its process: "20261216T113000.123-PID-N".
    const std::size_t dash = name.find('-');
    // The name starts with '.' and the timestamp has no '-', so the first '-' comes right before
    // the PID. ESRCH alone means the process is gone; a process of another user (EPERM) keeps its
    // file.
    if (name.size() > 5 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
        dash != std::string::npos && std::sscanf(name.c_str() + dash + 1, "%d", &pid) == 1 && pid > 0 &&
        kill(pid, 0) != 0 && errno == ESRCH) {
      dead.push_back(folder + "/" + name);
    }
  }
  closedir(dir);
  // Unlinked only after closedir, so the folder does not change while it is being read.
  for (const std::string& path : dead) {
    unlink(path.c_str());
  }
}

}  // namespace

// The journals are sorted oldest first. A journal is removed while more than `keep` remain from it
// on, or when its name's time is older than kJournalKeepDays. With 12 journals and keep 9, the
// first 3 go. A name without a time is pruned by count alone.
void PruneJournals(std::size_t keep, std::int64_t now) {
  RemoveDeadTemporaries();
  const std::vector<std::string> files = JournalFiles();
  const std::int64_t oldest = now - static_cast<std::int64_t>(kJournalKeepDays) * 24 * 3600;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = files[i].substr(files[i].rfind('/') + 1);
    const std::int64_t time = TimeOfName(name);
    if (files.size() - i > keep || (time >= 0 && time < oldest)) {
      unlink(files[i].c_str());
    }
  }
}

namespace {

// The folder locks this process holds: the descriptor of each lock file, and how many holders.
struct THeldLock {
  int fd = -1;
  int holders = 0;
};
// Guards the map of held locks across threads.
std::mutex g_heldLocksMutex;
std::map<std::string, THeldLock>& HeldLocks() {
  static std::map<std::string, THeldLock> held;
  return held;
}

}  // namespace

// The lock file is named by the hash of the full folder. Holders in one process share one
// descriptor, because flock locks on two separate opens of a file conflict even within a single
// process, so a nested lock of the same folder would wait on itself.
TFolderLock::TFolderLock(const std::string& folder, bool wait) {
  const std::string journals = JournalFolder();
  if (MakeFolderPath(journals) != 0) {
    return;
  }
  const std::string path = journals + "/" + HashText(FullFolder(folder)) + ".trava";
  const std::lock_guard<std::mutex> guard(g_heldLocksMutex);
  THeldLock& held = HeldLocks()[path];
  if (held.holders == 0) {
    held.fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    int locked = -1;
    // Retried only on EINTR. Without `wait`, a folder locked elsewhere fails LOCK_NB, and m_key
    // stays empty.
    while (held.fd >= 0 && (locked = flock(held.fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 &&
           errno == EINTR) {
    }
    if (held.fd >= 0 && locked != 0 && !wait) {
      close(held.fd);
      HeldLocks().erase(path);
      return;
    }
  }
  ++held.holders;
  m_key = path;
}

TFolderLock::~TFolderLock() {
  // An empty key means the lock was never taken, so there is nothing to release.
  if (m_key.empty()) {
    return;
  }
  const std::lock_guard<std::mutex> guard(g_heldLocksMutex);
  THeldLock& held = HeldLocks()[m_key];
  if (--held.holders == 0) {
    if (held.fd >= 0) {
      close(held.fd);  // releases the lock
    }
    HeldLocks().erase(m_key);
  }
}

// A disabled batch takes no lock and gets no id; every other call then does nothing. The folder
// stays locked for the batch's lifetime.
TJournalBatch::TJournalBatch(const std::string& folder, std::string action) : m_enabled(JournalEnabled()) {
  if (!m_enabled) {
    return;
  }
  m_lock = std::make_unique<TFolderLock>(folder);
  m_journal.id = NewId(m_journal.when);
  m_journal.action = std::move(action);
  m_journal.folder = FullFolder(folder);
}

// A committed batch gets its finished mark. A batch still writing its temporary loses it.
TJournalBatch::~TJournalBatch() {
  Finish();
  if (m_fd >= 0) {
    Abandon();
  }
}

// The entry is formatted at once; after a failure, entries are dropped.
void TJournalBatch::Add(const TJournalEntry& entry) {
  if (!m_enabled || m_failed) {
    return;
  }
  AppendEntryText(m_entries, entry);
  Added(1);
}

// The caller gives text already in AppendEntryText's form and the number of entries in it, which
// goes into the "fim" count.
void TJournalBatch::AddText(std::string_view text, std::size_t entries) {
  if (!m_enabled || m_failed) {
    return;
  }
  m_entries.append(text);
  Added(entries);
}

void TJournalBatch::Added(std::size_t entries) {
  m_count += entries;
  // Only with WriteAsAdded is a 256 KiB piece (262144 bytes) written as soon as it fills;
  // otherwise everything waits for Commit.
  if (m_writeAsAdded && m_entries.size() >= kJournalPiece) {
    WritePiece();
  }
}

void TJournalBatch::WriteAsAdded() {
  if (m_enabled) {
    m_writeAsAdded = true;
    // The slack of 4096 bytes covers the entry that pushes the buffer past a piece, so it does not
    // reallocate.
    m_entries.reserve(kJournalPiece + 4096);
  }
}

bool TJournalBatch::WritePiece() {
  if (m_fd < 0) {
    // Pruned to one fewer than the limit, leaving room for this journal; undo and redo batches
    // prune nothing.
    if (IsNormalBatch(m_journal)) {
      PruneJournals(kJournalKeepCount - 1, m_journal.when);
    }
    m_fd = OpenTemporaryJournal(m_journal.id);
    if (m_fd < 0) {
      return Fail(errno);
    }
    const std::string header = FormatHeader(m_journal);
    // Records how many folders the header holds, so Commit appends only those named later.
    m_madeWritten = m_journal.madeFolders.size();
    m_removedWritten = m_journal.removedFolders.size();
    m_hash = std::make_unique<TJournalHash>();
    // The running hash starts with the header and then takes every piece, the same bytes
    // ParseJournal will hash.
    m_hash->Add(header);
    if (!WriteAll(m_fd, header)) {
      return Fail(errno);
    }
    m_written = static_cast<std::int64_t>(header.size());
  }
  m_hash->Add(m_entries);
  if (!WriteAll(m_fd, m_entries)) {
    return Fail(errno);
  }
  // The disk starts on this piece now; Commit's flush then waits for the last one only.
  sync_file_range(m_fd, m_written, static_cast<std::int64_t>(m_entries.size()), SYNC_FILE_RANGE_WRITE);
  m_written += static_cast<std::int64_t>(m_entries.size());
  m_entries.clear();
  return true;
}

bool TJournalBatch::Fail(int error) {
  if (m_error == 0) {
    // Only the first error is kept, and 0 becomes EIO so a failure always has a reason.
    m_error = error != 0 ? error : EIO;
  }
  Abandon();
  return false;
}

void TJournalBatch::Abandon() {
  m_failed = true;
  // Assigned a new string, not cleared, so the buffer's memory is released.
  m_entries = std::string();
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
    unlink(TemporaryJournalPath(m_journal.id).c_str());
  }
}

bool TJournalBatch::Commit() {
  if (m_failed) {
    return false;
  }
  // A normal batch with nothing done and no folder removed writes no journal and still succeeds.
  if (!m_enabled || (m_count == 0 && m_journal.entries.empty() && m_journal.removedFolders.empty() &&
                     IsNormalBatch(m_journal))) {
    return true;
  }
  // The entries' text is written as it stands, after the header, not copied again.
  for (const TJournalEntry& entry : m_journal.entries) {
    Add(entry);
  }
  m_journal.entries.clear();
  // The folders named after the header was written follow the entries; a journal not yet begun
  // gets its header, with every folder, here.
  if (m_fd >= 0) {
    // Written only after the header is out; otherwise WritePiece writes the header with every
    // folder.
    m_entries += FolderLines(m_journal, m_madeWritten, m_removedWritten);
  }
  if (m_failed || !WritePiece()) {
    return false;
  }
  const int error = CloseTemporaryJournal(m_journal.id, m_fd,
                                          WriteAll(m_fd, FimLine(m_count, m_hash->Value())) ? 0 : errno);
  m_fd = -1;
  m_entries = std::string();
  if (error != 0) {
    return Fail(error);
  }
  m_committed = true;
  return true;
}

void TJournalBatch::Withdraw() {
  // Removes the journal only if this batch committed it.
  if (m_committed) {
    unlink(JournalPath(m_journal.id).c_str());
    m_committed = false;
  }
}

void TJournalBatch::Finish() {
  // Runs once: `finished` is set before the append.
  if (m_committed && !m_journal.finished) {
    m_journal.finished = true;
    // A mark only: a batch that lost it reads as interrupted, and its undo is the same. The
    // entries it did go with it, in the same write.
    TJournal mark;
    mark.id = m_journal.id;
    mark.finished = true;
    mark.done = std::move(m_journal.done);
    AppendJournalStatus(mark, false);
  }
}

namespace {

// A rename's entry of the file `name` of the folder open as `folder` (AT_FDCWD: `name` is a
// path), which `st` describes: a symbolic link with its text, which it keeps.
void FillRenameEntry(int folder, const std::string& name, const struct stat& st, TJournalEntry& entry) {
  entry.device = static_cast<std::uint64_t>(st.st_dev);
  entry.inode = static_cast<std::uint64_t>(st.st_ino);
  if (S_ISLNK(st.st_mode)) {
    if (std::optional<std::string> text = LinkTextAt(folder, name)) {
      entry.linkBefore = *text;
      entry.linkAfter = std::move(*text);
    }
  }
}

}  // namespace

bool RenameEntryOf(const std::string& folder, const std::string& name, const std::string& newName,
                   TJournalEntry& entry) {
  const std::string path = JoinPath(folder, name);
  struct stat st {};
  // lstat, not stat, so a link is recorded as itself. A missing file returns false and leaves
  // `entry` unchanged.
  if (lstat(path.c_str(), &st) != 0) {
    return false;
  }
  entry.Clear();
  entry.name = name;
  entry.newName = newName;
  FillRenameEntry(AT_FDCWD, path, st, entry);
  return true;
}

void TJournalEntry::Clear() {
  name.clear();
  newName.clear();
  device = 0;
  inode = 0;
  linkBefore.clear();
  linkAfter.clear();
  v1 = false;
  v1Before.clear();
  v1After.clear();
  v2 = false;
  v2Before.present = false;
  v2Before.fields.clear();
  v2After.present = false;
  v2After.fields.clear();
  v2Image.clear();
  v2OwnedSum = 0;
  v2OthersSum = 0;
  v2Frames.clear();
}

void WrittenV2State(const TID3v2& tag, TV2State& state) {
  // As read back from the bytes the write renders: what a text cannot hold ("?") shows as it will.
  state.present = true;
  state.fields.resize(kTagFieldCount);
  for (const TTagFieldRow& row : TagFields) {
    state.fields[static_cast<std::size_t>(row.field)] = tag.WrittenFieldText(row.field);
  }
}

namespace {

// The entry of a tag write from the state read of the file (`read`, `old`).
bool EntryFromState(const TTagResults& read, const TID3v2& old, const TID3v1* v1, const TID3v2* v2,
                    TJournalEntry& entry) {
  // Fails when a tag that will be written could not be read, since its prior state would be
  // unknown.
  if ((v1 != nullptr && !read.v1.Succeeded()) || (v2 != nullptr && !read.v2.Succeeded())) {
    return false;
  }
  if (v1 != nullptr) {
    entry.v1 = true;
    entry.v1After = v1->Render();
  }
  if (v2 != nullptr) {
    entry.v2 = true;
    // The old fields are copied only when the old tag existed; otherwise before stays empty.
    entry.v2Before.present = old.Present();
    if (old.Present()) {
      entry.v2Before.fields.resize(kTagFieldCount);
      for (const TTagFieldRow& row : TagFields) {
        entry.v2Before.fields[static_cast<std::size_t>(row.field)] = old.FieldText(row.field);
      }
    }
    WrittenV2State(*v2, entry.v2After);
  }
  return true;
}

}  // namespace

bool TagEntryOf(const std::string& folder, const std::string& name, const TID3v1* v1, const TID3v2* v2,
                TJournalEntry& entry, bool listedRegular) {
  // Opened as the write opens it; closed again here, the write opening it by name.
  THeldTagFile file;
  return HeldTagEntryOf(folder, name, v1, v2, listedRegular, file, entry);
}

bool HeldTagEntryOf(const std::string& folder, const std::string& name, const TID3v1* v1, const TID3v2* v2,
                    bool listedRegular, THeldTagFile& file, TJournalEntry& entry) {
  // Cleared first, because the Open below fills entry.v1Before directly.
  entry.Clear();
  entry.name = name;
  TID3v2 old;
  // The bytes the write replaces, read through the same descriptor into the room the thread's
  // last file left (a tag with a picture: a new buffer for each would fault its pages in).
  thread_local TKeptFrames kept;
  const TTagResults read = file.Open(JoinPath(folder, name), v1 != nullptr ? &entry.v1Before : nullptr,
                                     v2 != nullptr ? &old : nullptr, listedRegular, &kept.source);
  if (!EntryFromState(read, old, v1, v2, entry)) {
    return false;
  }
  if (v2 != nullptr) {
    if (!file.ReadOldFrames(kept).Succeeded()) {
      return false;
    }
    // The v2 frames the write will replace are read through the same descriptor before the image
    // is kept.
    RecordV2Write(kept, *v2, entry);
  }
  return true;
}

void RecordV2Write(const TKeptFrames& kept, const TID3v2& tag, TJournalEntry& entry) {
  // Keeps the bytes of the old frames that the field write replaces, with sums of the new tag's
  // own frames and of the frames kept from the old one.
  entry.v2Image = KeepTagImage(kept.source, ReplacedByFieldWrite);
  // The new tag as the write lays it out: the fields' frames, then the kept ones (TID3v2::Render).
  entry.v2OwnedSum = OwnedFramesSum(SplitFieldFrames(tag.Render(0)));
  entry.v2OthersSum = KeptFramesSum(kept, tag.Year());
}

// A failed open leaves m_fd at -1, and RenameEntry then works by path.
TFolderEntries::TFolderEntries(const std::string& folder)
    : m_folder(folder), m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

TFolderEntries::TFolderEntries(const std::string& folder, int folderFd)
    : m_folder(folder),
      m_fd(folderFd >= 0 ? fcntl(folderFd, F_DUPFD_CLOEXEC, 0)
                         : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

TFolderEntries::~TFolderEntries() {
  if (m_fd >= 0) {
    close(m_fd);
  }
}

bool TFolderEntries::RenameEntry(const std::string& name, const std::string& newName,
                                 TJournalEntry& entry) const {
  if (m_fd < 0) {
    return RenameEntryOf(m_folder, name, newName, entry);
  }
  struct stat st {};
  // The name is looked up in the folder opened at construction, not through the path again.
  if (fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  entry.Clear();
  entry.name = name;
  entry.newName = newName;
  FillRenameEntry(m_fd, name, st, entry);
  return true;
}
