// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TagUndo.h"

#include <cstdlib>

#include "id3/ID3v2.h"
#include "id3/OwnedFrames.h"
#include "id3/TagImage.h"
#include "store/TagRegion.h"

namespace {

// The fields' own frames of a tag holding `state`'s texts, as a write lays them out.
std::string FieldFramesOf(const TV2State& state) {
  if (!state.present) {
    return {};
  }
  TID3v2 tag;
  for (const TTagFieldRow& row : TagFields) {
    const std::size_t i = Index(row.field);
    const std::string text = i < state.fields.size() ? state.fields[i] : std::string();
    if (row.field == TTagField::Track) {
      const unsigned long track = std::strtoul(text.c_str(), nullptr, 10);
      tag.SetTrack(static_cast<std::uint16_t>(track > 65535 ? 0 : track));
    } else {
      tag.SetFieldText(row.field, text);
    }
  }
  return tag.Render(0).substr(10);
}

// The old fields' own frames among the frames the tag holds now (`now`, of `length` bytes): of
// an old version 2.3 tag byte for byte (the image holds them whole); of another version, as a
// write of their texts lays them out. None where the file had no tag, which goes again when it
// holds nothing else.
std::string MergedRegion(const TJournalEntry& entry, const TFieldFrames& now, std::size_t length) {
  std::string outline;
  std::string owned;
  if (!TagImageOutline(entry.v2Image, outline)) {
    owned = FieldFramesOf(entry.v2Before);
  } else if (outline.empty()) {
    if (now.others.empty()) {
      return {};
    }
  } else if (TFieldFrames old = SplitFieldFrames(outline); old.version == 3) {
    owned = std::move(old.owned);
  } else {
    owned = FieldFramesOf(entry.v2Before);
  }
  return JoinFieldFrames(owned, now.others, length);
}

}  // namespace

TTagUndo PlanTagUndo(const std::string& path, const TJournalEntry& entry) {
  TTagUndo undo;
  std::string block;
  const TTagResults read = LoadTagRegion(path, undo.current, entry.v1 ? &block : nullptr);
  if (!read.v2.Succeeded() || (entry.v1 && !read.v1.Succeeded())) {
    undo.kind = TTagUndo::TKind::Unreadable;
    undo.failure = read.v2.Succeeded() ? read.v1 : read.v2;
    return undo;
  }
  bool conflict = false;
  if (entry.v1 && block != entry.v1Before) {
    undo.v1 = block == entry.v1After;
    conflict = !undo.v1;
  }
  std::string old;
  const bool whole = PutBackTagImage(entry.v2Image, undo.current, old);
  if (!whole || old != undo.current) {
    const TFieldFrames now = SplitFieldFrames(undo.current);
    if (OwnedFramesSum(now) != entry.v2OwnedSum) {
      conflict = true;
    } else {
      undo.v2 = true;
      undo.exact = whole && OtherFramesSum(now) == entry.v2OthersSum;
      undo.region = undo.exact ? std::move(old) : MergedRegion(entry, now, undo.current.size());
    }
  }
  if (conflict) {
    undo.kind = TTagUndo::TKind::Conflict;
    undo.v1 = undo.v2 = undo.exact = false;
    return undo;
  }
  if (!undo.v2) {
    undo.region = undo.current;
  }
  undo.kind = undo.v1 || undo.v2 ? TTagUndo::TKind::Restore : TTagUndo::TKind::Unchanged;
  return undo;
}

TJournalEntry TagUndoEntry(const TJournalEntry& entry, const TTagUndo& undo) {
  TJournalEntry inverse;
  inverse.name = entry.name;
  if (undo.v1) {
    inverse.v1 = true;
    inverse.v1Before = entry.v1After;
    inverse.v1After = entry.v1Before;
  }
  if (undo.v2) {
    inverse.v2 = true;
    inverse.v2Before = entry.v2After;
    inverse.v2After = entry.v2Before;
    inverse.v2Image = KeepTagImage(undo.current, ReplacedByFieldWrite);
    const TFieldFrames written = SplitFieldFrames(undo.region);
    inverse.v2OwnedSum = OwnedFramesSum(written);
    inverse.v2OthersSum = OtherFramesSum(written);
  }
  return inverse;
}

TTagResult RunTagUndo(const std::string& path, const TJournalEntry& entry, const TTagUndo& undo) {
  return PutTagRegion(path, undo.current, undo.region, undo.v1 ? &entry.v1Before : nullptr);
}
