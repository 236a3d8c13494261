#include "core/TagReport.h"

#include "fsys/Rename.h"
#include "id3/TagFile.h"
#include "text/NameText.h"
#include "core/TagToolFiles.h"

namespace {

// Every label is 12 characters.
constexpr char kFile[] = "Arquivo:    ";
constexpr char kTitle[] = "Título:     ";
constexpr char kArtist[] = "Artista:    ";
constexpr char kAlbum[] = "Álbum:      ";
constexpr char kTrack[] = "Faixa:      ";
constexpr char kYear[] = "Ano:        ";
constexpr char kGenre[] = "Gênero:     ";
constexpr char kComment[] = "Obs.:       ";
constexpr char kComposer[] = "Compositor: ";
constexpr char kEncoder[] = "Encoder:    ";
constexpr char kRights[] = "Direitos:   ";
constexpr char kLanguage[] = "Linguagem:  ";
constexpr char kLink[] = "Link:       ";
constexpr char kNoTag[] = "Sem tag";

std::string Line(const char* label, const std::string& value) { return label + value; }

bool WriteBlock(TReportFile& file, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (!file.WriteLine(line)) {
      return false;
    }
  }
  return true;
}

// The lines both blocks begin with; the genre is a code in version 1 and a text in version 2.
template <class TTag>
std::vector<std::string> FirstLines(const std::string& fileText, const TTag& tag, const std::string& genre) {
  return {Line(kFile, fileText),
          Line(kTitle, tag.Title()),
          Line(kArtist, tag.Artist()),
          Line(kAlbum, tag.Album()),
          Line(kTrack, std::to_string(tag.Track())),
          Line(kYear, tag.Year()),
          Line(kGenre, genre),
          Line(kComment, tag.Comment())};
}

}  // namespace

std::vector<std::string> TagV1Block(const std::string& fileText, bool read, const TID3v1& tag) {
  if (!read || !tag.Present()) {
    return {Line(kFile, fileText), kNoTag, ""};
  }
  std::vector<std::string> lines = FirstLines(fileText, tag, std::to_string(tag.GenreCode()));
  lines.emplace_back();
  return lines;
}

std::vector<std::string> TagV2Block(const std::string& fileText, bool read, const TID3v2& tag) {
  if (!read || !tag.Present()) {
    return {Line(kFile, fileText), kNoTag, ""};
  }
  std::vector<std::string> lines = FirstLines(fileText, tag, tag.Genre());
  lines.insert(lines.end(), {Line(kComposer, tag.Composer()), Line(kEncoder, tag.Encoder()),
                             Line(kRights, tag.Rights()), Line(kLanguage, tag.Language()),
                             Line(kLink, tag.Link()), ""});
  return lines;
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
    if (!WriteBlock(reportV1, TagV1Block(fileText, read.v1, tagV1))) {
      break;
    }
    if (!WriteBlock(reportV2, TagV2Block(fileText, read.v2, tagV2))) {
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
