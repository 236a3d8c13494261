// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TagReport.h"

#include <array>
#include <optional>
#include <string_view>

#include "codec/Utf8.h"
#include "core/TagToolFiles.h"
#include "fsys/Rename.h"
#include "id3/TagFields.h"
#include "store/TagFile.h"
#include "text/NameText.h"

namespace {

constexpr std::size_t kLabelWidth = 12;  // characters
constexpr char kFile[] = "Arquivo";
constexpr char kNoTag[] = "Sem tag";

// "Título:     ": the name, a colon, and spaces up to 12 characters.
std::string Label(std::string_view name) {
  std::string label = std::string(name) + ":";
  const std::size_t length = Utf8Length(label);
  if (length < kLabelWidth) {
    label.append(kLabelWidth - length, ' ');
  }
  return label;
}

// The labels of TagFields' rows, made once.
const std::string& ReportLabel(TTagField field) {
  static const std::array<std::string, kTagFieldCount> labels = [] {
    std::array<std::string, kTagFieldCount> all;
    for (const TTagFieldRow& row : TagFields) {
      all[Index(row.field)] = Label(row.reportLabel);
    }
    return all;
  }();
  return labels[Index(field)];
}

const std::string& FileLabel() {
  static const std::string label = Label(kFile);
  return label;
}

// The lines of a block, each given to `line` as a label and its value; false as soon as `line`
// answers false. The "Sem tag" block for a tag not read or not present, else a line for each row
// of TagFields that `valueOf` gives a value for, in their order.
template <class TLine, class TValueOf>
bool EmitBlock(std::string_view fileText, bool present, const TLine& line, const TValueOf& valueOf) {
  if (!line(FileLabel(), fileText)) {
    return false;
  }
  if (!present) {
    return line(kNoTag, {}) && line({}, {});
  }
  for (const TTagFieldRow& row : TagFields) {
    if (!valueOf(row.field, line)) {
      return false;
    }
  }
  return line({}, {});
}

// A field's counterpart in version 1, the genre as its code; none for the fields it lacks.
std::optional<std::string> V1FieldText(const TID3v1& tag, TTagField field) {
  switch (field) {
    case TTagField::Title:
      return tag.Title();
    case TTagField::Artist:
      return tag.Artist();
    case TTagField::Album:
      return tag.Album();
    case TTagField::Track:
      return std::to_string(tag.Track());
    case TTagField::Year:
      return tag.Year();
    case TTagField::Genre:
      return std::to_string(tag.GenreCode());
    case TTagField::Comment:
      return tag.Comment();
    default:
      return std::nullopt;
  }
}

// A text field of version 2 as the tag holds it (Track's text is its number).
const std::string& V2Text(const TID3v2& tag, TTagField field) {
  switch (field) {
    case TTagField::Title:
      return tag.Title();
    case TTagField::Artist:
      return tag.Artist();
    case TTagField::Album:
      return tag.Album();
    case TTagField::Year:
      return tag.Year();
    case TTagField::Genre:
      return tag.Genre();
    case TTagField::Comment:
      return tag.Comment();
    case TTagField::Composer:
      return tag.Composer();
    case TTagField::Encoder:
      return tag.Encoder();
    case TTagField::Rights:
      return tag.Rights();
    case TTagField::Language:
      return tag.Language();
    default:
      return tag.Link();
  }
}

template <class TLine>
bool EmitV1Block(std::string_view fileText, bool read, const TID3v1& tag, const TLine& line) {
  return EmitBlock(fileText, read && tag.Present(), line, [&tag](TTagField field, const TLine& out) {
    const std::optional<std::string> value = V1FieldText(tag, field);
    return !value || out(ReportLabel(field), *value);
  });
}

template <class TLine>
bool EmitV2Block(std::string_view fileText, bool read, const TID3v2& tag, const TLine& line) {
  return EmitBlock(fileText, read && tag.Present(), line, [&tag](TTagField field, const TLine& out) {
    if (field == TTagField::Track) {
      return out(ReportLabel(field), std::to_string(tag.Track()));
    }
    return out(ReportLabel(field), V2Text(tag, field));
  });
}

// The lines of a block, joined.
template <class TEmit>
std::vector<std::string> BlockLines(const TEmit& emit) {
  std::vector<std::string> lines;
  emit([&lines](std::string_view label, std::string_view value) {
    lines.emplace_back(label).append(value);
    return true;
  });
  return lines;
}

// A file that could not be read shows "Sem tag" in the reports as any file without a tag; the
// run says why, so that the command line names it. Folders and short files are no failure.
void NoteUnreadable(const std::string& folder, const std::string& entry, const TTagResults& read,
                    TRunReport& report) {
  const TTagResult& failed =
      !read.v1.Succeeded() && read.v1.status != TTagStatus::TooShort ? read.v1 : read.v2;
  if (failed.Succeeded() || failed.status == TTagStatus::TooShort ||
      !SkipReason(folder, entry, failed).empty()) {
    return;
  }
  TFileOutcome outcome;
  outcome.entry = entry;
  outcome.kind = TFileOutcome::TKind::Failed;
  const std::string unusable = UnusableFileText(failed);
  outcome.reason = !unusable.empty() ? unusable : "não foi possível ler o arquivo";
  report.files.push_back(std::move(outcome));
}

}  // namespace

std::vector<std::string> TagV1Block(const std::string& fileText, bool read, const TID3v1& tag) {
  return BlockLines([&](const auto& line) { return EmitV1Block(fileText, read, tag, line); });
}

std::vector<std::string> TagV2Block(const std::string& fileText, bool read, const TID3v2& tag) {
  return BlockLines([&](const auto& line) { return EmitV2Block(fileText, read, tag, line); });
}

TRunReport TagReport(const TToolInput& input, const TProgress& progress, TID3v1& tagV1, TID3v2& tagV2) {
  TRunReport report;
  TReportFile reportV1(JoinPath(input.folder, kTagReportV1), report);
  TReportFile reportV2(JoinPath(input.folder, kTagReportV2), report);
  if (!reportV1.Create()) {
    return report;
  }
  if (!reportV2.Create()) {
    reportV1.CloseQuietly();
    return report;
  }
  // The "Arquivo:" line names the file where it is: the list's folder and the entry.
  const std::string pathPrefix = FolderPrefix(input.folder);
  const std::string textPrefix = FolderPrefix(DecodeName(input.folder));
  // Reused from file to file: the loop allocates nothing of its own once they have grown.
  std::string path;
  std::string fileText;
  const auto lineV1 = [&reportV1](std::string_view label, std::string_view value) {
    return reportV1.WriteLine(label, value);
  };
  const auto lineV2 = [&reportV2](std::string_view label, std::string_view value) {
    return reportV2.WriteLine(label, value);
  };
  const int count = static_cast<int>(input.entries.size());
  for (int i = 0; i < count; ++i) {
    const std::string& entry = input.entries[static_cast<std::size_t>(i)];
    path.assign(pathPrefix).append(entry);
    fileText.assign(textPrefix);
    if (IsValidUtf8(entry)) {
      fileText.append(entry);
    } else {
      fileText.append(DecodeName(entry));
    }
    // One open for both tags; the same results as the two LoadTag calls.
    const TTagResults read = LoadTags(path, &tagV1, &tagV2, input.ListedRegular(static_cast<std::size_t>(i)));
    NoteUnreadable(input.folder, entry, read, report);
    if (!EmitV1Block(fileText, read.v1.Succeeded(), tagV1, lineV1) ||
        !EmitV2Block(fileText, read.v2.Succeeded(), tagV2, lineV2)) {
      break;
    }
    if (progress) {
      progress(count - i);
    }
  }
  if (report.stoppedByError) {
    reportV1.CloseQuietly();
    reportV2.CloseQuietly();
    return report;
  }
  if (reportV1.Close()) {
    reportV2.Close();
  } else {
    reportV2.CloseQuietly();
  }
  return report;
}
