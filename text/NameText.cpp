// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/NameText.h"

#include <QChar>
#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <numeric>

#include "codec/Windows1252.h"

namespace {

// A name's characters and whether it came as UTF-8 (else Windows-1252).
struct TDecoded {
  // The decoded code points: one per UTF-8 sequence, or one per byte for Windows-1252.
  std::u32string chars;
  // Decides how Encode writes the characters back, so a changed name keeps the encoding it came
  // in.
  bool utf8 = true;
};

TDecoded Decode(std::string_view name) {
  TDecoded decoded;
  decoded.utf8 = IsValidUtf8(name);
  // Each byte gives at most one character, so name.size() is an upper bound.
  decoded.chars.reserve(name.size());
  if (decoded.utf8) {
    std::size_t pos = 0;
    char32_t ch = 0;
    while (pos < name.size()) {
      // The loop ends only because NextUtf8Char moves pos past the character it reads.
      NextUtf8Char(name, pos, ch);
      decoded.chars.push_back(ch);
    }
  } else {
    for (const char c : name) {
      decoded.chars.push_back(Windows1252Char(static_cast<unsigned char>(c)));
    }
  }
  return decoded;
}

// Encodes characters back; in a Windows-1252 name every character has its byte (the case
// helpers keep a character whose mapping Windows-1252 lacks).
std::string Encode(const TDecoded& decoded) {
  std::string out;
  out.reserve(decoded.chars.size());
  for (const char32_t ch : decoded.chars) {
    if (decoded.utf8) {
      AppendUtf8(out, ch);
    } else {
      const int byte = Windows1252Byte(ch);
      // Windows1252Byte returns a negative value when a character has no byte, and "?" is written
      // in its place.
      out += byte < 0 ? '?' : static_cast<char>(byte);
    }
  }
  return out;
}

// QChar::toUpper and toLower map one code point to one code point. In a Windows-1252 name, a
// result with no byte returns the input unchanged, so Encode never needs "?" for the case helpers.
char32_t ChangeCase(char32_t ch, bool upper, bool utf8) {
  const char32_t mapped = upper ? QChar::toUpper(ch) : QChar::toLower(ch);
  if (!utf8 && Windows1252Byte(mapped) < 0) {
    return ch;
  }
  return mapped;
}

std::string MapCase(std::string_view name, bool upper) {
  TDecoded decoded = Decode(name);
  for (char32_t& ch : decoded.chars) {
    ch = ChangeCase(ch, upper, decoded.utf8);
  }
  return Encode(decoded);
}

// ASCII is folded directly ('A' 65 + 32 = 'a' 97). '*' and '?' are not letters and pass through
// unchanged, so wildcards survive folding.
char32_t Fold(char32_t ch) {
  if (ch < 0x80) {
    return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch;
  }
  return QChar::toCaseFolded(ch);
}

// Windows-1252 names are widened character by character, so the collator compares real letters
// rather than raw bytes.
QString ToQString(std::string_view name) {
  if (IsValidUtf8(name)) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  }
  QString text;
  text.reserve(static_cast<qsizetype>(name.size()));
  for (const char c : name) {
    // Every Windows-1252 character lies in the basic plane.
    text.append(QChar(static_cast<char16_t>(Windows1252Char(static_cast<unsigned char>(c)))));
  }
  return text;
}

// Sort keys are built once per name, then an index array is sorted so that names and `along` can
// both follow the same permutation. `locale` is taken by value, so the C replacement stays local
// to this call.
void SortWithLocale(std::vector<std::string>& names, QLocale locale, std::vector<bool>* along = nullptr) {
  // QCollator in the C locale is code-point order ("Á" after "z"): take a real alphabet then.
  if (locale.language() == QLocale::C) {
    locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
  }
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<QCollatorSortKey> keys;
  keys.reserve(names.size());
  for (const auto& name : names) {
    keys.push_back(collator.sortKey(ToQString(name)));
  }
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int byKey = keys[a].compare(keys[b]);
    // Equal keys fall back to byte order, which makes the comparison a strict total order on
    // distinct names.
    return byKey != 0 ? byKey < 0 : names[a] < names[b];
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (const std::size_t i : order) {
    // `names` briefly holds moved-from strings until it is replaced with `sorted` on the next
    // line.
    sorted.push_back(std::move(names[i]));
  }
  names = std::move(sorted);
  // An `along` whose size differs from the name count is left untouched. Otherwise moved[k] takes
  // the flag of the name that landed at position k.
  if (along != nullptr && along->size() == order.size()) {
    std::vector<bool> moved(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      moved[k] = (*along)[order[k]];
    }
    *along = std::move(moved);
  }
}

// The 28 accented letters and their plain letters, position by position.
constexpr char32_t kAccented[] = U"àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ";
// Holds the plain letter for each index of kAccented. The static_assert keeps the two arrays the
// same length, so every found index has a plain letter.
constexpr char32_t kPlain[] = U"aaeouaoaeioucuAAEOUAOAEIOUCU";
static_assert(sizeof(kAccented) == sizeof(kPlain));

}  // namespace

// A fully valid path is returned as is. Otherwise each '/'-separated part is checked on its own:
// for "a/b", the first find gives 1 and appends "a/", then find gives npos, and substr clamps the
// count to take "b".
std::string DecodeName(std::string_view name) {
  if (IsValidUtf8(name)) {
    return std::string(name);
  }
  // A path: each name of it came in its own encoding ("João/Chico - A.mp3" with a Windows-1252
  // folder and a UTF-8 file).
  std::string text;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash - start);
    text += IsValidUtf8(part) ? std::string(part) : Windows1252ToUtf8(part);
    if (slash == std::string_view::npos) {
      return text;
    }
    text += '/';
    start = slash + 1;
  }
}

std::string EncodeNameLike(std::string_view utf8, std::string_view original) {
  if (IsValidUtf8(original)) {
    return std::string(utf8);
  }
  return Utf8ToWindows1252(utf8, '?');
}

std::string ToUpperName(std::string_view name) { return MapCase(name, true); }

std::string ToLowerName(std::string_view name) { return MapCase(name, false); }

// `previous` keeps the unchanged character, so only a real space upper-cases the next one, and
// every other character goes through the lowering branch.
std::string CapitalizeWords(std::string_view name) {
  TDecoded decoded = Decode(name);
  char32_t previous = U' ';
  for (char32_t& ch : decoded.chars) {
    const char32_t original = ch;
    ch = ChangeCase(ch, previous == U' ', decoded.utf8);
    previous = original;
  }
  return Encode(decoded);
}

std::string RemoveAccents(std::string_view name) {
  TDecoded decoded = Decode(name);
  // The view ends at the array's terminating null, so find searches only the 28 letters, and its
  // index selects the matching plain letter.
  const std::u32string_view accented(kAccented);
  for (char32_t& ch : decoded.chars) {
    const std::size_t at = accented.find(ch);
    if (at != std::u32string_view::npos) {
      ch = kPlain[at];
    }
  }
  return Encode(decoded);
}

std::u32string FoldedChars(std::string_view name) {
  TDecoded decoded = Decode(name);
  for (char32_t& ch : decoded.chars) {
    ch = Fold(ch);
  }
  return std::move(decoded.chars);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) { return FoldedChars(a) == FoldedChars(b); }

TNamePattern::TNamePattern(std::string_view pattern)
    : m_folded(FoldedChars(pattern)), m_empty(pattern.empty()) {}

// Without m_empty, an empty pattern would match an empty name. The check makes it match nothing at
// all.
bool TNamePattern::MatchesFolded(std::u32string_view name) const {
  if (m_empty) {
    return false;
  }
  const std::u32string_view pattern(m_folded);
  constexpr std::size_t kNone = std::u32string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = kNone;
  // starP is the last star seen and starN the name position it started at. On a mismatch the scan
  // retries right after that star, with the star taking one more character. For "a*b*c" against
  // "aXbY", both stars are consumed, the name ends at p=4 on 'c', and the match fails.
  std::size_t starN = 0;
  // Greedy scan; on a mismatch the last "*" takes one more character.
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starP != kNone) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') {
    ++p;
  }
  return p == pattern.size();
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // Decodes and folds the pattern on every call; TNamePattern avoids this when many names are
  // matched.
  return TNamePattern(pattern).Matches(name);
}

void SortNames(std::vector<std::string>& names) { SortWithLocale(names, QLocale::system().collation()); }

void SortNames(std::vector<std::string>& names, std::vector<bool>& along) {
  SortWithLocale(names, QLocale::system().collation(), &along);
}

void SortNamesForLocale(std::vector<std::string>& names, const std::string& localeName) {
  SortWithLocale(names, QLocale(QString::fromStdString(localeName)));
}
