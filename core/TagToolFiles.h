// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tag tools share: the words for what a tag operation met in a file, and the report
// files they write.

#include <string>
#include <string_view>
#include <utility>

#include "core/ToolRun.h"
#include "fsys/TextFile.h"
#include "id3/TagResult.h"

// Why a tag operation could not use the file at all, in Portuguese ("arquivo não encontrado",
// "acesso negado", "não é um arquivo comum", "não foi possível abrir o arquivo", and for a change
// "link de outro usuário"); empty when the file opened, where the operation's own words say what
// failed.
std::string UnusableFileText(const TTagResult& result);
// Why a store failed, in Portuguese ("acesso negado", "disco cheio", "o arquivo mudou durante a
// execução"); empty when nothing says why.
std::string WriteFailureReason(const TTagResult& result);

// Why a tag tool passes a listed entry over by rule rather than failing on it: a subfolder
// (listed as "[name]"), not a regular file, too short for the tag, or another user's link that a
// change does not follow. Empty otherwise.
std::string SkipReason(const std::string& folder, const std::string& entry, const TTagResult& result);

// A report file of a run: the first failure stops the writing and is kept in the run's report.
class TReportFile {
 public:
  TReportFile(std::string path, TRunReport& report) : m_path(std::move(path)), m_report(report) {}

  bool Create();
  bool WriteLine(std::string_view line);
  // Both pieces as one line (a label and its value), without joining them first.
  bool WriteLine(std::string_view first, std::string_view second);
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
