// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An edit of an ID3v2 tag by its frames: each change names the frames it replaces (by their id,
// and where several of one id may stand, by their description, language or picture type) and
// what takes their place. Every frame no change names stays as the tag holds it; a tag of version
// 2.2 or 2.4 is converted to 2.3 frame by frame (TagFrames).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "id3/ID3v2Frames.h"

// Which frames of a tag a change names.
struct TFrameKey {
  std::string id;           // a version 2.3 frame id; "*": every frame
  bool described = false;   // only the frames with this description:
  std::string description;  // UTF-8
  std::string language;     // COMM: three characters; empty: any language
  int pictureType = -1;     // APIC: only pictures of this type; -1: any

  // A version 2.3 frame (its id, flags and content as the tag holds them).
  bool Matches(std::string_view id23, std::uint16_t flags, std::string_view body) const;
  bool Matches(const TKeptFrames& kept, const TID3v2Frame& frame) const;
  // One text that gives the key back (Parse): how the history keeps it.
  std::string Serialized() const;
  static bool Parse(std::string_view text, TFrameKey& key);

  bool operator==(const TFrameKey& other) const = default;
};

enum class TFrameValue : std::uint8_t {
  Remove,    // the frames named go
  Text,      // a text frame (ID3v2.3 4.2.1)
  Number,    // TRCK, TPOS: "n" or "n/total"; "n" alone keeps the total the frame had
  UserText,  // TXXX: the key's description, the text
  Comment,   // COMM: without a language in the key, the replaced frame's, else "eng"
  Url,       // W***: the address
  UserUrl,   // WXXX: the key's description, the address
  Picture,   // APIC: a picture of the key's type, without a description
};

struct TFrameChange {
  TFrameKey key;
  TFrameValue value = TFrameValue::Remove;
  std::string text;  // UTF-8, as TagTextOf gives it: the new text or address
  std::string mime;  // Picture: its MIME type and bytes
  std::string data;
};

// What one change did to one tag, as the command line shows it.
struct TChangeShown {
  bool changed = false;
  std::string before;  // the values of the frames it named, joined by "/"; a picture as "MIME, N bytes"
  std::string after;
};

struct TFrameEditResult {
  TKeptFrames frames;               // the frames after the edit, over the old tag's bytes
  std::vector<TChangeShown> shown;  // one per change, in order
  // The frames the edit wrote or removed: the keys of the changes that changed something, and
  // TDAT and TIME when a new year took them along. What the history counts as the edit's own.
  std::vector<TFrameKey> claim;
  bool changed = false;  // a frame changed: the tag is written
};

class TFrameEdit {
 public:
  void Add(TFrameChange change) { m_changes.push_back(std::move(change)); }
  const std::vector<TFrameChange>& Changes() const { return m_changes; }
  bool Empty() const { return m_changes.empty(); }

  // The changes in their order over the frames of a tag (TagFrames). A change whose frame already
  // says what it would say leaves that frame's bytes. A replaced frame's new frame takes the place
  // of the first frame it replaces; a new one goes after the others. When the year changes, TDAT
  // and TIME go (unless a change names them): they told a day of the old year.
  TFrameEditResult Apply(TKeptFrames frames) const;

 private:
  std::vector<TFrameChange> m_changes;
};

// The edit over an old tag: its bytes up to their proven end (TID3v2::ProveTagEnd), empty for a
// file without one.
TFrameEditResult EditTag(std::string oldTag, const TFrameEdit& edit);

// A version 2.3 tag holding `frames`, without padding: its header, sized to them, and the frames.
std::string LayOutFrames(const TKeptFrames& frames);
