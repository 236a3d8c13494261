// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PerformerFolders.h"

#include "codec/Windows1252.h"
#include "text/NameText.h"

namespace {

// Bytes of the first `count` characters of a UTF-8 text.
std::size_t Utf8PrefixBytes(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  // The walk stops early at the end of the text, so a count past its length gives the whole size.
  for (std::size_t done = 0; done < count && pos < text.size(); ++done) {
    char32_t ch = 0;
    NextUtf8Char(text, pos, ch);
  }
  return pos;
}

}  // namespace

std::string PerformerText(const std::string& name, const std::string& separator) {
  if (separator.empty()) {
    return std::string();
  }
  const std::string decoded = DecodeName(name);
  const auto at = decoded.find(separator);
  if (at == std::string::npos) {
    return std::string();
  }
  // `at` is a byte offset in the decoded text; counting its characters gives the separator's place
  // minus one. For "Jay-Z - Canção.mp3" and "-", at is 3, before is 3 and keep is 2.
  const std::size_t before = Utf8Length(std::string_view(decoded).substr(0, at));  // p - 1
  // A separator at the first or second character leaves nothing to keep.
  if (before < 2) {
    return std::string();
  }
  const std::size_t keep = before - 1;  // p - 2
  // A UTF-8 name is cut after its first `keep` characters, so multi-byte characters stay whole.
  if (IsValidUtf8(name)) {
    return name.substr(0, Utf8PrefixBytes(name, keep));
  }
  return name.substr(0, keep);  // Windows-1252: one byte per character
}

bool IsPerformerFolderName(const std::string& performer) {
  return !performer.empty() && performer.find('/') == std::string::npos &&
         performer.find_first_not_of('.') != std::string::npos;
}

TRenamePlan PlanPerformerFolders(const TToolInput& input, const std::string& separator) {
  TRenamePlan plan = PlanRenames(input, [](const std::string& entry) { return entry; });
  for (TPlannedRename& item : plan.items) {
    if (!item.skipReason.empty()) {
      continue;
    }
    // Only the name after the entry's folder part is searched, and the subfolder is placed under
    // that same folder part.
    const std::size_t folderPart = FolderPartLength(item.entry);
    const std::string performer = PerformerText(item.entry.substr(folderPart), separator);
    if (performer.empty()) {
      item.skipReason = "sem intérprete antes do separador";
    } else if (!IsPerformerFolderName(performer)) {
      item.skipReason = "intérprete não é um nome de pasta";
    } else {
      item.subfolder = item.entry.substr(0, folderPart) + performer;
    }
  }
  plan.action = "Criar diretórios e mover";
  return plan;
}
