// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Criar diretórios e mover": each listed file moves into a subfolder of the list's folder named
// after its performer text, made when missing.

#include <string>

#include "core/RenameRun.h"

// The first p - 2 characters of the name, p being the place (from 1) of the first occurrence of
// the separator; empty when the separator is empty or missing or p <= 2. Counted on the decoded
// characters and given back as the name's own bytes ("Jay-Z - Canção.mp3", "-" -> "Ja").
std::string PerformerText(const std::string& name, const std::string& separator);

// A performer text that names a folder inside the list's folder: not empty, no "/", not made of
// dots only (".", "..").
bool IsPerformerFolderName(const std::string& performer);

// Files without a usable performer text stay (skipped); the others move to their performer's
// folder under their own name.
TRenamePlan PlanPerformerFolders(const TToolInput& input, const std::string& separator);
