// SPDX-License-Identifier: GPL-3.0-or-later
#include "id3/FrameEdit.h"

#include <algorithm>
#include <limits>

#include "codec/Windows1252.h"
#include "id3/ID3v2.h"

namespace {

// Separates the five fields of a serialized key; Parse expects exactly five fields between these
// separators.
constexpr char kKeySeparator = '\0';
// Written when a comment change names no language and the frame it replaces gives no
// three-character language.
constexpr std::string_view kDefaultLanguage = "eng";

// Encoding byte 0 (ISO-8859-1) when every text fits it, else 1 (UTF-16 with a byte-order mark).
std::uint8_t EncodingFor(std::initializer_list<std::string_view> texts) {
  // One text needing UTF-16 puts every text of the frame in UTF-16, since a frame carries a single
  // encoding byte.
  return std::any_of(texts.begin(), texts.end(), [](std::string_view text) { return NeedsUtf16(text); }) ? 1
                                                                                                         : 0;
}

std::string Encoded(std::uint8_t encoding, std::string_view utf8) {
  return encoding == 0 ? Utf8ToLatin1(utf8) : Utf16LeWithBom(utf8);
}

// One zero byte ends an ISO-8859-1 string, two end a UTF-16 one.
std::string Terminator(std::uint8_t encoding) { return std::string(encoding == 0 ? 1 : 2, '\0'); }

// "3/12" gives "/12"; a number alone gives nothing.
std::string_view TotalOf(std::string_view number) {
  const std::size_t slash = number.find('/');
  return slash == std::string_view::npos ? std::string_view() : number.substr(slash);
}

// For example "image/jpeg, 2048 bytes": a picture is shown by its type and size, never by its
// bytes.
std::string PictureShown(std::string_view mime, std::size_t size) {
  return std::string(mime) + ", " + std::to_string(size) + " bytes";
}

// An unreadable picture frame shows as an empty string; every other frame shows its text.
std::string Shown(const TFrameParts& parts, std::string_view id) {
  if (id == "APIC") {
    return parts.readable ? PictureShown(parts.mime, parts.data.size()) : std::string();
  }
  return parts.text;
}

// The new frame's content; `replaced`: what the first frame it replaces says (unread when none).
std::string ContentOf(const TFrameChange& change, const TFrameParts& replaced) {
  const std::string& text = change.text;
  switch (change.value) {
    case TFrameValue::Text:
    case TFrameValue::Number: {
      // A text or number frame is its encoding byte followed by the text, with no terminator.
      const std::uint8_t encoding = EncodingFor({text});
      return std::string(1, static_cast<char>(encoding)) + Encoded(encoding, text);
    }
    case TFrameValue::UserText: {
      const std::uint8_t encoding = EncodingFor({change.key.description, text});
      // The encoding byte, then the description and its terminator, then the value.
      return std::string(1, static_cast<char>(encoding)) + Encoded(encoding, change.key.description) +
             Terminator(encoding) + Encoded(encoding, text);
    }
    case TFrameValue::Comment: {
      std::string language = change.key.language;
      // A change without a language reuses the replaced frame's language when that frame is
      // readable and its language is exactly three characters, else the default.
      if (language.empty()) {
        language = replaced.readable && Utf8Length(replaced.language) == 3 ? replaced.language
                                                                           : std::string(kDefaultLanguage);
      }
      const std::uint8_t encoding = EncodingFor({change.key.description, text});
      // The language's three bytes as they were read (Windows-1252 gives every byte back).
      return std::string(1, static_cast<char>(encoding)) + Utf8ToWindows1252(language) +
             Encoded(encoding, change.key.description) + Terminator(encoding) + Encoded(encoding, text);
    }
    case TFrameValue::Url:
      // ID3v2.3 4.3.1: the address alone, ISO-8859-1.
      return Utf8ToLatin1(text);
    case TFrameValue::UserUrl: {
      // The encoding is chosen from the description alone, because the address is always written
      // in ISO-8859-1.
      const std::uint8_t encoding = EncodingFor({change.key.description});
      return std::string(1, static_cast<char>(encoding)) + Encoded(encoding, change.key.description) +
             Terminator(encoding) + Utf8ToLatin1(text);
    }
    case TFrameValue::Picture:
      // ID3v2.3 4.15: encoding, MIME type, picture type, an empty description, the picture.
      return std::string(1, '\0') + Utf8ToLatin1(change.mime) + '\0' +
             static_cast<char>(change.key.pictureType < 0 ? 3 : change.key.pictureType) + '\0' + change.data;
    // A removal has no content; Apply builds no frame for it.
    case TFrameValue::Remove:
      break;
  }
  return {};
}

// The text a Number change writes: "n" keeps the total of the frame it replaces.
std::string NumberText(const TFrameChange& change, const TFrameParts& replaced) {
  // For example "5" replacing "3/12" gives "5/12", while "5/10" is kept as given; with no readable
  // frame replaced, "5" stays "5".
  if (change.text.find('/') != std::string::npos || !replaced.readable) {
    return change.text;
  }
  return change.text + std::string(TotalOf(replaced.text));
}

// Whether a frame already says what the new one would (its bytes may differ: another encoding).
bool SaysTheSame(const TFrameParts& old, const TFrameParts& now) {
  // Both frames must be readable, so an unreadable frame is never taken as saying the same.
  return old.readable && now.readable && old.description == now.description && old.language == now.language &&
         old.pictureType == now.pictureType && old.mime == now.mime && old.text == now.text &&
         old.data == now.data;
}

std::string TextOfYear(const TKeptFrames& frames) {
  // Only the first frame whose id is the year row's id is read.
  const std::string_view yearId = RowOf(TTagField::Year).frame.id;
  for (const TID3v2Frame& frame : frames.frames) {
    if (frame.id == yearId) {
      return FrameParts(frames, frame).text;
    }
  }
  return {};
}

}  // namespace

bool TFrameKey::Matches(std::string_view id23, std::uint16_t flags, std::string_view body) const {
  // "*" matches every frame, whatever its body.
  if (id == "*") {
    return true;
  }
  if (id23 != id) {
    return false;
  }
  // A key that narrows nothing beyond the id matches without parsing the body.
  if (!described && language.empty() && pictureType < 0) {
    return true;
  }
  const TFrameParts parts = FrameParts(id23, flags, body);
  // Otherwise the body is parsed, and an unreadable body never matches a narrowed key.
  return parts.readable && (!described || parts.description == description) &&
         (language.empty() || parts.language == language) &&
         (pictureType < 0 || parts.pictureType == pictureType);
}

bool TFrameKey::Matches(const TKeptFrames& kept, const TID3v2Frame& frame) const {
  return Matches(frame.id, frame.flags, kept.Body(frame));
}

// For example id "COMM", described, description "x", language "eng", type -1 gives "COMM", "1",
// "x", "eng" and "-1" joined by the separator.
std::string TFrameKey::Serialized() const {
  std::string text = id;
  text += kKeySeparator;
  text += described ? '1' : '0';
  text += kKeySeparator;
  text += description;
  text += kKeySeparator;
  text += language;
  text += kKeySeparator;
  text += std::to_string(pictureType);
  return text;
}

bool TFrameKey::Parse(std::string_view text, TFrameKey& key) {
  std::vector<std::string_view> parts;
  // Each separator ends a field, so empty fields are kept: two separators side by side give an
  // empty part between them.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(kKeySeparator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  if (parts.size() != 5 || (parts[1] != "0" && parts[1] != "1") || !IsValidUtf8(parts[2]) ||
      !IsValidUtf8(parts[3])) {
    return false;
  }
  const std::string_view id = parts[0];
  const bool frameId = id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) {
                         return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                       });
  if (!frameId && id != "*") {
    return false;
  }
  int type = 0;
  // At most three digits keeps stoi within range; "007" gives 7, "256" is refused below, and a
  // negative type other than -1 is refused here.
  if (parts[4] == "-1") {
    type = -1;
  } else if (!parts[4].empty() && parts[4].size() <= 3 &&
             std::all_of(parts[4].begin(), parts[4].end(), [](char c) { return c >= '0' && c <= '9'; })) {
    type = std::stoi(std::string(parts[4]));
  } else {
    return false;
  }
  if (type > 255) {
    return false;
  }
  key = TFrameKey{std::string(id), parts[1] == "1", std::string(parts[2]), std::string(parts[3]), type};
  return true;
}

TFrameEditResult TFrameEdit::Apply(TKeptFrames frames) const {
  TFrameEditResult result;
  // Read before any change, so that a change to the year can be detected after all changes are
  // applied.
  const std::string oldYear = TextOfYear(frames);
  std::vector<TID3v2Frame>& list = frames.frames;
  bool namesDate = false;
  for (const TFrameChange& change : m_changes) {
    // Once any change names TDAT or TIME, those frames are left to the changes and are not removed
    // at the end.
    namesDate = namesDate || change.key.id == "TDAT" || change.key.id == "TIME";
    std::vector<std::size_t> matches;
    std::string before;
    // Every matching frame is collected in list order; their shown values are joined with "/" for
    // the before text.
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (change.key.Matches(frames, list[i])) {
        matches.push_back(i);
        const std::string value = Shown(FrameParts(frames, list[i]), list[i].id);
        before += (before.empty() ? "" : "/") + value;
      }
    }
    TChangeShown shown;
    shown.before = before;
    // The first match supplies the total kept by a Number change and the language reused by a
    // Comment change.
    const TFrameParts first = matches.empty() ? TFrameParts() : FrameParts(frames, list[matches.front()]);
    if (change.value != TFrameValue::Remove) {
      TFrameChange resolved = change;
      if (change.value == TFrameValue::Number) {
        resolved.text = NumberText(change, first);
      }
      TID3v2Frame frame;
      frame.id = change.key.id;
      frame.body = ContentOf(resolved, first);
      shown.after = change.value == TFrameValue::Picture ? PictureShown(change.mime, change.data.size())
                                                         : resolved.text;
      const TFrameParts now = FrameParts(frame.id, 0, frame.body);
      // Exactly one match saying the same writes nothing, and the shown change stays unchanged;
      // with two matches even equal ones are rewritten, so the duplicates go.
      if (matches.size() == 1 && SaysTheSame(first, now)) {
        result.shown.push_back(std::move(shown));
        continue;
      }
      // The new frame takes the first match's place, keeping its position, and that index is taken
      // out of the ones to erase; with no match it is appended.
      if (matches.empty()) {
        list.push_back(std::move(frame));
      } else {
        list[matches.front()] = std::move(frame);
        matches.erase(matches.begin());
      }
    } else if (matches.empty()) {
      result.shown.push_back(std::move(shown));
      continue;
    }
    // Erased from the back, so that the indices still to erase stay valid.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    shown.changed = true;
    result.shown.push_back(std::move(shown));
    // Each key is claimed once, however many changes name it.
    if (std::find(result.claim.begin(), result.claim.end(), change.key) == result.claim.end()) {
      result.claim.push_back(change.key);
    }
    result.changed = true;
  }
  // When the year's text changed and no change named TDAT or TIME, every TDAT and TIME frame is
  // dropped and claimed with a key narrowing nothing but the id.
  if (result.changed && !namesDate && TextOfYear(frames) != oldYear) {
    for (const char* id : {"TDAT", "TIME"}) {
      const auto from =
          std::remove_if(list.begin(), list.end(), [id](const TID3v2Frame& f) { return f.id == id; });
      if (from != list.end()) {
        list.erase(from, list.end());
        result.claim.push_back(TFrameKey{id, false, {}, {}, -1});
      }
    }
  }
  result.frames = std::move(frames);
  return result;
}

TFrameEditResult EditTag(std::string oldTag, const TFrameEdit& edit) {
  // The bytes are the tag's own up to its proven end: its declared size is not checked against
  // the file's length again.
  return edit.Apply(TagFrames(std::move(oldTag), std::numeric_limits<std::int64_t>::max()));
}

std::string LayOutFrames(const TKeptFrames& frames) {
  // The ten-byte header with its size bytes left zero; SetTagSize writes the size once the frames
  // are appended.
  std::string tag("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
  AppendKeptFrames(tag, frames, frames.oldYear);
  TID3v2::SetTagSize(tag, static_cast<std::int64_t>(tag.size()));
  return tag;
}
