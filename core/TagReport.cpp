#include "core/TagReport.h"

#include <array>
#include <optional>
#include <string_view>

#include "codec/Utf8.h"
#include "core/TagToolFiles.h"
#include "fsys/Rename.h"
#include "id3/TagFields.h"
#include "id3/TagFile.h"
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

bool WriteBlock(TReportFile& file, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (!file.WriteLine(line)) {
      return false;
    }
  }
  return true;
}

// A block with a line for each row of TagFields that `valueOf` gives a value for, in their order.
template <class TValueOf>
std::vector<std::string> Block(const std::string& fileText, const TValueOf& valueOf) {
  std::vector<std::string> lines = {Label(kFile) + fileText};
  for (const TTagFieldRow& row : TagFields) {
    if (const std::optional<std::string> value = valueOf(row.field)) {
      lines.push_back(ReportLabel(row.field) + *value);
    }
  }
  lines.emplace_back();
  return lines;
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
  if (!read || !tag.Present()) {
    return {Label(kFile) + fileText, kNoTag, ""};
  }
  return Block(fileText, [&tag](TTagField field) { return V1FieldText(tag, field); });
}

std::vector<std::string> TagV2Block(const std::string& fileText, bool read, const TID3v2& tag) {
  if (!read || !tag.Present()) {
    return {Label(kFile) + fileText, kNoTag, ""};
  }
  return Block(fileText,
               [&tag](TTagField field) { return std::optional<std::string>(tag.FieldText(field)); });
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
  const std::string folderText = DecodeName(input.folder);
  const int count = static_cast<int>(input.entries.size());
  for (int i = 0; i < count; ++i) {
    const std::string& entry = input.entries[static_cast<std::size_t>(i)];
    const std::string path = JoinPath(input.folder, entry);
    const std::string fileText = JoinPath(folderText, DecodeName(entry));
    // One open for both tags; the same results as the two LoadTag calls.
    const TTagResults read = LoadTags(path, &tagV1, &tagV2);
    NoteUnreadable(input.folder, entry, read, report);
    if (!WriteBlock(reportV1, TagV1Block(fileText, read.v1.Succeeded(), tagV1))) {
      break;
    }
    if (!WriteBlock(reportV2, TagV2Block(fileText, read.v2.Succeeded(), tagV2))) {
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
