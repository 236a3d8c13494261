// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TagToolFiles.h"

#include <cerrno>

#include "fsys/IoError.h"
#include "fsys/Reach.h"
#include "fsys/Rename.h"
#include "id3/ID3v2.h"

// Only statuses where the file could not be opened or used give text: a folder and a non-regular
// file share the same words, while success, TooShort or Damaged give empty.
std::string UnusableFileText(const TTagResult& result) {
  switch (result.status) {
    case TTagStatus::NotFound:
      return "arquivo não encontrado";
    case TTagStatus::AccessDenied:
      return "acesso negado";
    case TTagStatus::Folder:
    case TTagStatus::NotRegular:
      return "não é um arquivo comum";
    case TTagStatus::OpenFailed:
      return "não foi possível abrir o arquivo";
    case TTagStatus::OthersLink:
      return kOthersLinkReason;
    default:
      return {};
  }
}

std::string WriteFailureReason(const TTagResult& result) {
  if (const std::string unusable = UnusableFileText(result); !unusable.empty()) {
    return unusable;
  }
  // For Damaged, `error` holds a TTagDamage value rather than an errno, and any value other than
  // the extended-header overrun gets the frame-overrun text.
  if (result.status == TTagStatus::Damaged) {
    switch (static_cast<TTagDamage>(result.error)) {
      case TTagDamage::ExtendedHeaderOverruns:
        return "tag danificada: o cabeçalho estendido ultrapassa o fim do áudio";
      case TTagDamage::FrameOverrunsFile:
      default:
        return "tag danificada: um quadro ultrapassa o fim do áudio";
    }
  }
  // An error of 0 gives empty; ESTALE gets its own words; any other errno goes to IoErrorReason.
  switch (result.error) {
    case 0:
      return {};
    case ESTALE:
      return "o arquivo mudou durante a execução";
    default:
      return IoErrorReason(result.error);
  }
}

std::string SkipReason(const std::string& folder, const std::string& entry, const TTagResult& result) {
  switch (result.status) {
    case TTagStatus::Folder:
      return "é uma pasta";
    case TTagStatus::NotRegular:
      return "não é um arquivo comum";
    case TTagStatus::TooShort:
      return "arquivo curto demais para a tag";
    case TTagStatus::OthersLink:
      return kOthersLinkReason;
    // NotFound is a skip only for a bracketed entry whose inner name is a folder: "[Discos]"
    // checks folder/Discos. "[]" fails the size test, so it is no skip.
    case TTagStatus::NotFound: {
      // The list shows a subfolder as "[name]", a name no file has.
      const bool bracketed = entry.size() > 2 && entry.front() == '[' && entry.back() == ']';
      return bracketed && IsFolder(JoinPath(folder, entry.substr(1, entry.size() - 2))) ? "é uma pasta"
                                                                                        : std::string();
    }
    default:
      return {};
  }
}

// `|| Fail()` makes each failure record itself in the report and return false.
bool TReportFile::Create() { return m_file.Create(m_path) || Fail(); }

bool TReportFile::WriteLine(std::string_view line) { return m_file.WriteLine(line) || Fail(); }

bool TReportFile::WriteLine(std::string_view first, std::string_view second) {
  return m_file.WriteLine(first, second) || Fail();
}

bool TReportFile::Close() {
  if (!m_file.Close()) {
    return Fail();
  }
  // The path counts as written only after a close that succeeded.
  m_report.written.push_back(m_path);
  return true;
}

void TReportFile::CloseQuietly() {
  if (m_file.IsOpen()) {
    m_file.Close();
  }
}

// Only the first failure of the run is kept: a later one, even from another report file, leaves
// errorCode and errorPath as they are.
bool TReportFile::Fail() {
  if (!m_report.stoppedByError) {
    m_report.stoppedByError = true;
    m_report.errorCode = m_file.ErrorCode();
    m_report.errorPath = m_path;
  }
  return false;
}
