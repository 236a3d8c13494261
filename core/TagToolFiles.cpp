#include "core/TagToolFiles.h"

#include <sys/stat.h>

#include "fsys/Rename.h"

std::string SkipReason(const std::string& folder, const std::string& entry, std::int64_t minimumSize) {
  struct stat info {};
  if (stat(JoinPath(folder, entry).c_str(), &info) != 0) {
    // The list shows a subfolder as "[name]".
    const bool bracketed = entry.size() > 2 && entry.front() == '[' && entry.back() == ']';
    return bracketed && IsFolder(JoinPath(folder, entry.substr(1, entry.size() - 2))) ? "é uma pasta"
                                                                                      : std::string();
  }
  if (S_ISDIR(info.st_mode)) {
    return "é uma pasta";
  }
  if (!S_ISREG(info.st_mode)) {
    return "não é um arquivo comum";
  }
  if (info.st_size < minimumSize) {
    return "arquivo curto demais para a tag";
  }
  return {};
}

bool TReportFile::Create() { return m_file.Create(m_path) || Fail(); }

bool TReportFile::WriteLine(std::string_view line) { return m_file.WriteLine(line) || Fail(); }

bool TReportFile::Close() {
  if (!m_file.Close()) {
    return Fail();
  }
  m_report.written.push_back(m_path);
  return true;
}

void TReportFile::CloseQuietly() {
  if (m_file.IsOpen()) {
    m_file.Close();
  }
}

bool TReportFile::Fail() {
  if (!m_report.stoppedByError) {
    m_report.stoppedByError = true;
    m_report.errorCode = m_file.ErrorCode();
    m_report.errorPath = m_path;
  }
  return false;
}
