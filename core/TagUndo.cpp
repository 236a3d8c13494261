// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TagUndo.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "id3/FrameEdit.h"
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

// The keys of an edit's own frames; empty for a write of the twelve fields. A key that does not read
// back (the journal's checksum vouched for it) names nothing.
std::vector<TFrameKey> ClaimOf(const TJournalEntry& entry) {
  std::vector<TFrameKey> claim;
  for (const std::string& text : entry.v2Frames) {
    if (TFrameKey key; TFrameKey::Parse(text, key)) {
      claim.push_back(std::move(key));
    }
  }
  return claim;
}

TFieldFrames SplitOwned(std::string_view region, const TJournalEntry& entry,
                        const std::vector<TFrameKey>& claim) {
  return entry.v2Frames.empty() ? SplitFieldFrames(region) : SplitClaimedFrames(region, claim);
}

// An edit's old frames among the frames the tag holds now: the frames its keys name in the old
// tag (`old`: whole, or the image's outline, which holds every frame the edit replaced), of a
// version 2.2 or 2.4 tag as version 2.3 lays them out. None where the file had no tag, which goes
// again when it holds nothing else.
std::optional<std::string> MergedEditRegion(std::string_view old, const std::vector<TFrameKey>& claim,
                                            const TFieldFrames& now, std::size_t length) {
  if (old.empty() && now.others.empty()) {
    return std::string();
  }
  std::string owned;
  if (TFieldFrames split = SplitClaimedFrames(old, claim); split.version == 3 || old.empty()) {
    owned = std::move(split.owned);
  } else {
    const TKeptFrames frames = TagFrames(std::string(old), std::numeric_limits<std::int64_t>::max());
    TKeptFrames mine;
    mine.source = frames.source;
    for (const TID3v2Frame& frame : frames.frames) {
      if (std::any_of(claim.begin(), claim.end(),
                      [&](const TFrameKey& key) { return key.Matches(frames, frame); })) {
        mine.frames.push_back(frame);
      }
    }
    owned = LayOutFrames(mine).substr(10);
  }
  return JoinFieldFrames(owned, now.others, length);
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
    const std::vector<TFrameKey> claim = ClaimOf(entry);
    const TFieldFrames now = SplitOwned(undo.current, entry, claim);
    if (OwnedFramesSum(now) != entry.v2OwnedSum) {
      conflict = true;
    } else {
      undo.v2 = true;
      undo.exact = whole && OtherFramesSum(now) == entry.v2OthersSum;
      if (undo.exact) {
        undo.region = std::move(old);
      } else if (entry.v2Frames.empty()) {
        undo.region = MergedRegion(entry, now, undo.current.size());
      } else {
        std::string outline;
        const bool known = whole || TagImageOutline(entry.v2Image, outline);
        const std::optional<std::string> merged =
            known ? MergedEditRegion(whole ? old : outline, claim, now, undo.current.size()) : std::nullopt;
        conflict = !merged;
        undo.region = merged.value_or(std::string());
      }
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
    inverse.v2Frames = entry.v2Frames;
    const std::vector<TFrameKey> claim = ClaimOf(entry);
    inverse.v2Image = entry.v2Frames.empty() ? KeepTagImage(undo.current, ReplacedByFieldWrite)
                                             : KeepTagImageAgainst(undo.current, undo.region);
    const TFieldFrames written = SplitOwned(undo.region, entry, claim);
    inverse.v2OwnedSum = OwnedFramesSum(written);
    inverse.v2OthersSum = OtherFramesSum(written);
  }
  return inverse;
}

TTagResult RunTagUndo(const std::string& path, const TJournalEntry& entry, const TTagUndo& undo) {
  return PutTagRegion(path, undo.current, undo.region, undo.v1 ? &entry.v1Before : nullptr);
}

void RecordEdit(std::string_view oldRegion, std::string_view newRegion, const std::vector<TFrameKey>& claim,
                TJournalEntry& entry) {
  entry.v2 = true;
  TID3v2 tag;
  const auto fields = [&tag](std::string_view region, TV2State& state) {
    tag.Parse(region, std::numeric_limits<std::int64_t>::max());
    state.present = tag.Present();
    state.fields.clear();
    if (state.present) {
      state.fields.resize(kTagFieldCount);
      for (const TTagFieldRow& row : TagFields) {
        state.fields[Index(row.field)] = tag.FieldText(row.field);
      }
    }
  };
  fields(oldRegion, entry.v2Before);
  fields(newRegion, entry.v2After);
  entry.v2Image = KeepTagImageAgainst(oldRegion, newRegion);
  const TFieldFrames written = SplitClaimedFrames(newRegion, claim);
  entry.v2OwnedSum = OwnedFramesSum(written);
  entry.v2OthersSum = OtherFramesSum(written);
  entry.v2Frames.clear();
  for (const TFrameKey& key : claim) {
    entry.v2Frames.push_back(key.Serialized());
  }
}
