// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/NameTransforms.h"

#include "text/NameText.h"

namespace {

// The first occurrence of `oldWord` replaced, on the decoded characters of the name.
std::string ReplaceFirst(const std::string& entry, const std::string& oldWord, const std::string& newWord) {
  // An empty word would be found at position 0 and put newWord in front, so it leaves the name
  // unchanged instead.
  if (oldWord.empty()) {
    return entry;
  }
  // The search runs on the decoded UTF-8 text, so a word typed in the window also matches a
  // Windows-1252 name; the result goes back to the entry's own encoding.
  std::string text = DecodeName(entry);
  const auto at = text.find(oldWord);
  if (at == std::string::npos) {
    return entry;
  }
  // Only the first match changes: replacing "-" with " " turns "a-b-c" into "a b-c".
  text.replace(at, oldWord.size(), newWord);
  return EncodeNameLike(text, entry);
}

}  // namespace

bool IsWordAccepted(const std::string& word) {
  // Any one of these nine characters refuses the word; an empty word is accepted.
  return word.find_first_of("\\/:*?\"><|") == std::string::npos;
}

bool AreWordsAccepted(const TTransformOptions& options) {
  switch (options.transform) {
    case TNameTransform::Replace:
      return IsWordAccepted(options.oldWord) && IsWordAccepted(options.newWord);
    case TNameTransform::Prepend:
      return IsWordAccepted(options.newWord);
    // The other transforms take no words, so they never refuse a run.
    default:
      return true;
  }
}

std::string TransformName(const std::string& entry, const TTransformOptions& options) {
  switch (options.transform) {
    case TNameTransform::Upper:
      return ToUpperName(entry);
    case TNameTransform::Lower:
      return ToLowerName(entry);
    case TNameTransform::Capitalize:
      return CapitalizeWords(entry);
    case TNameTransform::Replace:
      return ReplaceFirst(entry, options.oldWord, options.newWord);
    case TNameTransform::Prepend:
      // The word goes in front of the decoded name, and the result is encoded like the entry.
      return EncodeNameLike(options.newWord + DecodeName(entry), entry);
    case TNameTransform::RemoveAccents:
      return RemoveAccents(entry);
  }
  // Reached only by a value outside the enumeration; the name stays as it is.
  return entry;
}

const char* TransformAction(TNameTransform transform) {
  switch (transform) {
    case TNameTransform::Upper:
      return "MAIÚSCULAS";
    case TNameTransform::Lower:
      return "minúsculas";
    case TNameTransform::Capitalize:
      return "Maiúsculas e Minúsculas";
    case TNameTransform::Replace:
      return "Substituir";
    case TNameTransform::Prepend:
      return "Acrescentar antes";
    case TNameTransform::RemoveAccents:
      return "Remover Acentos";
  }
  return "Renomear arquivos";
}

TRenamePlan PlanNameTransform(const TToolInput& input, const TTransformOptions& options) {
  // A refused word gives a plan with only its folder set and no items, so applying it renames
  // nothing.
  if (!AreWordsAccepted(options)) {
    TRenamePlan refused;
    refused.folder = input.folder;
    return refused;
  }
  TRenamePlan plan =
      PlanRenames(input, [&options](const std::string& entry) { return TransformName(entry, options); });
  plan.action = TransformAction(options.transform);
  return plan;
}

TRunReport RunNameTransform(const TToolInput& input, const TTransformOptions& options,
                            const TProgress& progress) {
  return ApplyRenamePlan(PlanNameTransform(input, options), progress);
}
