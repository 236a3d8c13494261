// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TagsFromNames.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Journal.h"
#include "core/MakerAddress.h"
#include "core/OrderedChunks.h"
#include "core/RenameRun.h"
#include "core/TagToolFiles.h"
#include "fsys/OpenFiles.h"
#include "fsys/Rename.h"
#include "id3/TagFields.h"
#include "store/TagFile.h"
#include "text/NameText.h"

namespace {

constexpr std::string_view kSeparator = " - ";
constexpr std::string_view kYear = "2002";
constexpr std::uint8_t kNoGenre = 255;
// The files of one piece of a journal pass's work.
constexpr std::size_t kJournalChunk = 128;

// Byte offset where the last `count` characters of valid UTF-8 text begin (0 when it has fewer).
std::size_t StartOfLastCharacters(std::string_view text, int count) {
  std::size_t pos = text.size();
  while (count > 0 && pos > 0) {
    --pos;
    if ((static_cast<unsigned char>(text[pos]) & 0xC0U) != 0x80U) {
      --count;
    }
  }
  return count > 0 ? 0 : pos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int TrackOf(std::string_view title) {
  if (title.size() >= 3 && IsDigit(title[0]) && IsDigit(title[1]) && title[2] == ' ') {
    return (title[0] - '0') * 10 + (title[1] - '0');
  }
  return 0;
}

// The text from `begin` up to the extension, empty when the extension starts before it.
std::string UpToExtension(const std::string& name, std::size_t begin) {
  const std::size_t end = StartOfLastCharacters(name, 4);
  return begin < end ? name.substr(begin, end - begin) : std::string();
}

// The fields every file gets alike, set once for a run; SetV1 and SetV2 set the rest for each file.
void SetCommonV1(TID3v1& tag) {
  tag.SetYear(kYear);
  tag.SetGenreCode(kNoGenre);
  tag.SetComment(MakerAddressText);
}

void SetCommonV2(TID3v2& tag) {
  // Every field is set anew: the ones a name does not give are emptied.
  for (const TTagFieldRow& row : TagFields) {
    tag.SetFieldText(row.field, "");
  }
  tag.SetYear(kYear);
  tag.SetLink(MakerAddressText);
}

void SetV1(const TNameParts& parts, TID3v1& tag) {
  tag.SetTitle(parts.title);
  tag.SetArtist(parts.performer);
  tag.SetAlbum(parts.album);
  tag.SetTrack(static_cast<std::uint8_t>(parts.track));
}

void SetV2(const TNameParts& parts, TID3v2& tag) {
  tag.SetTitle(parts.title);
  tag.SetArtist(parts.performer);
  tag.SetAlbum(parts.album);
  tag.SetTrack(static_cast<std::uint16_t>(parts.track));
}

TFileOutcome Outcome(const std::string& folder, const std::string& entry, const TTagResult& v1,
                     const TTagResult& v2) {
  const bool v1Failed = v1.status != TTagStatus::NotAsked && !v1.Succeeded();
  const bool v2Failed = v2.status != TTagStatus::NotAsked && !v2.Succeeded();
  TFileOutcome outcome;
  outcome.entry = entry;
  if (!v1Failed && !v2Failed) {
    outcome.kind = TFileOutcome::TKind::Changed;
    return outcome;
  }
  // A folder, a device or a file too short for the tag is passed over by rule.
  outcome.reason = SkipReason(folder, entry, v1Failed ? v1 : v2);
  if (!outcome.reason.empty()) {
    outcome.kind = TFileOutcome::TKind::Skipped;
    return outcome;
  }
  outcome.kind = TFileOutcome::TKind::Failed;
  if (v2.status == TTagStatus::Damaged) {
    outcome.reason = WriteFailureReason(v2);
    return outcome;
  }
  outcome.reason = v1Failed && v2Failed ? "não foi possível gravar as tags v1 e v2"
                   : v1Failed           ? "não foi possível gravar a tag v1"
                                        : "não foi possível gravar a tag v2";
  if (const std::string why = WriteFailureReason(v1Failed ? v1 : v2); !why.empty()) {
    outcome.reason += ": " + why;
  }
  return outcome;
}

// How many files a batch holds open at once: half the files this process may open, so that the
// rebuilt files waiting for their flush (a quarter at most, one descriptor each) and everything
// else keep room.
std::size_t HeldFileBound() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 256;
  }
  if (limit.rlim_cur == RLIM_INFINITY) {
    return kMostOpenFiles / 2;
  }
  return static_cast<std::size_t>(limit.rlim_cur / 2);
}

}  // namespace

TNameParts CutName(std::string_view entry) {
  const std::string name = DecodeName(entry);
  TNameParts parts;
  const std::size_t first = name.find(kSeparator);
  if (first == std::string::npos) {
    parts.title = UpToExtension(name, 0);
  } else {
    parts.performer = name.substr(0, first);
    const std::size_t afterFirst = first + kSeparator.size();
    const std::size_t second = name.find(kSeparator, afterFirst);
    if (second == std::string::npos) {
      parts.title = UpToExtension(name, afterFirst);
    } else {
      parts.album = name.substr(afterFirst, second - afterFirst);
      parts.title = UpToExtension(name, second + kSeparator.size());
    }
  }
  parts.track = TrackOf(parts.title);
  return parts;
}

TRunReport TagsFromNames(const TToolInput& input, const TTagsFromNamesOptions& options,
                         const TProgress& progress, TID3v1& tagV1, TID3v2& tagV2) {
  TRunReport report;
  if (!options.v1 && !options.v2) {
    return report;
  }
  const int count = static_cast<int>(input.entries.size());
  report.files.reserve(input.entries.size());
  if (options.v1) {
    SetCommonV1(tagV1);
  }
  if (options.v2) {
    SetCommonV2(tagV2);
  }
  const auto setTags = [&options](const std::string& entry, TID3v1& v1, TID3v2& v2) {
    // A file of a folder below the list's is named by its own name.
    const TNameParts parts = CutName(std::string_view(entry).substr(FolderPartLength(entry)));
    if (options.v1) {
      SetV1(parts, v1);
    }
    if (options.v2) {
      SetV2(parts, v2);
    }
  };
  if (options.simulate) {
    for (int i = 0; i < count; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const std::string& entry = input.entries[at];
      const TTagResults checked =
          CheckStoreTags(JoinPath(input.folder, entry), options.v1, options.v2, input.ListedRegular(at));
      report.files.push_back(Outcome(input.folder, entry, checked.v1, checked.v2));
      if (progress) {
        progress(count - i);
      }
    }
    return report;
  }
  // What each write replaces is on disk before the first write. The files are opened once: held
  // open from the reading of their state to their write, up to half the files this process
  // may open; the files past that bound are read by name here and opened again to write. The
  // reading goes on several threads, chunk by chunk, each chunk's journal text taken in order. A
  // journal that cannot be written leaves every file as it was.
  TJournalBatch journal(input.folder, "Salvar Tag");
  std::vector<THeldTagFile> held;
  if (journal.Enabled()) {
    journal.WriteAsAdded();
    held.resize(std::min(input.entries.size(), HeldFileBound()));
    // A thread's own tags (they change for every file) and entry (its room reused).
    struct TReader {
      TID3v1 v1;
      TID3v2 v2;
      TJournalEntry entry;
    };
    std::vector<TReader> readers(WorkerThreads(), TReader{tagV1, tagV2, {}});
    if (readers.size() > 1) {
      ReserveDescriptors(held.size());
    }
    // Each chunk's journal text and how many entries it holds, until it is taken.
    struct TChunkText {
      std::string text;
      std::size_t entries = 0;
    };
    std::vector<TChunkText> chunks((input.entries.size() + kJournalChunk - 1) / kJournalChunk);
    RunOrderedChunks(
        input.entries.size(), kJournalChunk, readers.size(),
        [&](std::size_t begin, std::size_t end, std::size_t worker) {
          TReader& reader = readers[worker];
          TChunkText& chunk = chunks[begin / kJournalChunk];
          for (std::size_t i = begin; i < end; ++i) {
            const std::string& entry = input.entries[i];
            setTags(entry, reader.v1, reader.v2);
            const TID3v1* v1 = options.v1 ? &reader.v1 : nullptr;
            const TID3v2* v2 = options.v2 ? &reader.v2 : nullptr;
            const bool read = i < held.size() ? HeldTagEntryOf(input.folder, entry, v1, v2,
                                                               input.ListedRegular(i), held[i], reader.entry)
                                              : TagEntryOf(input.folder, entry, v1, v2, reader.entry,
                                                           input.ListedRegular(i));
            if (read) {
              AppendEntryText(chunk.text, reader.entry);
              ++chunk.entries;
            }
          }
        },
        [&](std::size_t begin, std::size_t) {
          TChunkText& chunk = chunks[begin / kJournalChunk];
          journal.AddText(chunk.text, chunk.entries);
          chunk.text = std::string();
        });
    if (!journal.Commit()) {
      report.journalError = journal.Error();
      return report;
    }
  }
  // Version 1 before version 2, one open per file; rebuilt files reach the disk together.
  TTagStoreBatch batch;
  bool written = false;  // a tag of some file was written, though the file may count as failed
  auto reportDone = [&](const std::vector<TTagResults>& finished) {
    for (const TTagResults& stored : finished) {
      written = written || stored.v1.Succeeded() || stored.v2.Succeeded();
      const int i = static_cast<int>(report.files.size());
      const std::string& entry = input.entries[static_cast<std::size_t>(i)];
      report.files.push_back(Outcome(input.folder, entry, stored.v1, stored.v2));
      if (progress) {
        progress(count - i);
      }
    }
  };
  for (int i = 0; i < count; ++i) {
    const std::string& entry = input.entries[static_cast<std::size_t>(i)];
    setTags(entry, tagV1, tagV2);
    const TID3v1* v1 = options.v1 ? &tagV1 : nullptr;
    const TID3v2* v2 = options.v2 ? &tagV2 : nullptr;
    if (static_cast<std::size_t>(i) < held.size()) {
      batch.Add(std::move(held[static_cast<std::size_t>(i)]), v1, v2);
    } else {
      batch.Add(JoinPath(input.folder, entry), v1, v2, input.ListedRegular(static_cast<std::size_t>(i)));
    }
    reportDone(batch.TakeDone());
  }
  reportDone(batch.Finish());
  // A batch that wrote nothing (every file failed or was passed over) has nothing to take back.
  if (!written) {
    journal.Withdraw();
  }
  return report;
}
