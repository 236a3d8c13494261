// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Ver Tag": the ID3v1 and ID3v2 tags of every listed file, in "Tag1.txt" and "Tag2.txt" in the
// list's folder.

#include <string>
#include <vector>

#include "core/ToolRun.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"

inline constexpr char kTagReportV1[] = "Tag1.txt";
inline constexpr char kTagReportV2[] = "Tag2.txt";

// The lines of one block (UTF-8, without line ends; the last one is empty). `fileText` is the
// "Arquivo:" value. A tag that was not read or is not present gives the "Sem tag" block.
std::vector<std::string> TagV1Block(const std::string& fileText, bool read, const TID3v1& tag);
std::vector<std::string> TagV2Block(const std::string& fileText, bool read, const TID3v2& tag);

// Writes both reports anew, one block per listed name in list order, calling `progress` with
// N - i after each name. A report that cannot be created or written stops the run
// (stoppedByError, errorCode, errorPath); what was written stays.
TRunReport TagReport(const TToolInput& input, const TProgress& progress, TID3v1& tagV1, TID3v2& tagV2);
