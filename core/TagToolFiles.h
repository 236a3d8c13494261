#pragma once
// What the tag tools share: how a listed entry's file is judged when a tag operation on it fails,
// and the report files they write.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fsys/TextFile.h"
#include "core/ToolRun.h"

// Why a tag operation on a listed entry may have failed by a rule rather than by an error: a
// subfolder ("[name]"), not a regular file, or shorter than `minimumSize`. Empty otherwise.
std::string SkipReason(const std::string& folder, const std::string& entry, std::int64_t minimumSize);

// A report file of a run: the first failure stops the writing and is kept in the run's report.
class TReportFile {
 public:
  TReportFile(std::string path, TRunReport& report) : m_path(std::move(path)), m_report(report) {}

  bool Create();
  bool WriteLine(std::string_view line);
  // Closes the file; records it as written when every step went well.
  bool Close();
  // Closes after a failure elsewhere: what was written stays, nothing more is recorded.
  void CloseQuietly();

 private:
  bool Fail();

  std::string m_path;
  TRunReport& m_report;
  TTextFile m_file;
};
