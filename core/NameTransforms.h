// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The six file-name transforms of the tools window: upper case, lower case, capitalised words,
// one word replaced, one word put in front, accents removed. Each renames every listed file by
// its transform of the whole name, extension included.

#include <string>

#include "core/RenameRun.h"

enum class TNameTransform { Upper, Lower, Capitalize, Replace, Prepend, RemoveAccents };

struct TTransformOptions {
  TNameTransform transform = TNameTransform::Upper;
  std::string oldWord;  // Replace: the word to find (UTF-8), case-sensitive
  std::string newWord;  // Replace: its replacement; Prepend: the word put in front
};

// The button's caption of a transform ("Remover Acentos"), which names its batch in the history.
const char* TransformAction(TNameTransform transform);

// False when the word holds one of \ / : * ? " > < | (the run is refused then).
bool IsWordAccepted(const std::string& word);

// The words the transform checks are all accepted (Replace: both words; Prepend: the word).
bool AreWordsAccepted(const TTransformOptions& options);

// The new name of one entry (bytes in, bytes out; a Windows-1252 name stays Windows-1252).
std::string TransformName(const std::string& entry, const TTransformOptions& options);

// The plan of a transform over the list; empty when a word is refused.
TRenamePlan PlanNameTransform(const TToolInput& input, const TTransformOptions& options);

// Plans and applies. A refused word renames nothing and reports nothing.
TRunReport RunNameTransform(const TToolInput& input, const TTransformOptions& options,
                            const TProgress& progress);
