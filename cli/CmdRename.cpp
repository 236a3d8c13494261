// SPDX-License-Identifier: GPL-3.0-or-later
// The renaming tools over a folder's list: maiusculas, minusculas, capitalizar, substituir,
// acrescentar, remover-acentos, consertar-acentos (names and tags), gerar-numeros, apagar-numeros, mover.

#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "codec/Utf8.h"
#include "core/AccentNames.h"
#include "core/AccentTags.h"
#include "core/NameTransforms.h"
#include "core/NumberPrefixes.h"
#include "core/PerformerFolders.h"
#include "core/RenameRun.h"
#include "core/RenameSimulation.h"
#include "fsys/Paths.h"
#include "text/NameText.h"

namespace {

using TPlanner = std::function<TRenamePlan(const TToolInput&)>;

// What a command's words make of the run: the planner, or a usage error; `note` is said first.
struct TPlanSetup {
  TPlanner planner;
  std::string error;
  std::string note;
};

// Checks the words, plans over the folder's list, then simulates the plan (--simular) or applies
// it; both report through the same lines.
int RunRenameCommand(const TParsedArgs& parsed, TCliIo& io, std::size_t words,
                     const std::function<TPlanSetup(const TParsedArgs&, bool simulate)>& setUp) {
  if (parsed.positional.size() < words + 1) {
    return WrongWords(io, parsed);
  }
  const bool simulate = parsed.Has("--simular");
  const TPlanSetup setup = setUp(parsed, simulate);
  if (!setup.error.empty()) {
    return UsageError(io, setup.error, parsed.command);
  }
  TToolTarget target;
  int exitCode = kExitOk;
  if (!MakeToolTarget(io, parsed, words, true, target, exitCode)) {
    return exitCode;
  }
  const TToolInput& input = target.input;
  TReporter reporter(io, parsed);
  reporter.SetPlan(simulate);
  ReportSkippedFolders(reporter, target.skipped);
  if (!setup.note.empty()) {
    reporter.Line(setup.note);
  }
  const TRenamePlan plan = setup.planner(input);
  const TRunReport report =
      simulate ? SimulateRenamePlan(plan) : ApplyRenamePlan(plan, reporter.Progress(input.entries));
  if (reporter.GivenUp(report)) {
    return kExitFailures;
  }
  reporter.Outcomes(report, true);
  return reporter.Finish();
}

const char* const kRefusedWord = "a palavra não pode conter \\ / : * ? \" > < |.";

int RunTransform(const TParsedArgs& args, TCliIo& io, std::size_t words, TNameTransform transform) {
  return RunRenameCommand(args, io, words, [transform](const TParsedArgs& parsed, bool) {
    TTransformOptions options;
    options.transform = transform;
    // The words come after the folders.
    const std::size_t first = parsed.positional.size() - (transform == TNameTransform::Replace ? 2 : 1);
    if (transform == TNameTransform::Replace) {
      options.oldWord = parsed.positional[first];
      options.newWord = parsed.positional[first + 1];
    } else if (transform == TNameTransform::Prepend) {
      options.newWord = parsed.positional[first];
    }
    TPlanSetup setup;
    if (!AreWordsAccepted(options)) {
      setup.error = kRefusedWord;
    }
    setup.planner = [options](const TToolInput& input) { return PlanNameTransform(input, options); };
    return setup;
  });
}

// "--semente N": a decimal number that fits the draw's 32-bit seed.
bool ParseSeed(const std::string& text, std::uint32_t& seed) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long long value = std::stoull(text);
  if (value > 0xFFFFFFFFULL) {
    return false;
  }
  seed = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

int CmdMaiusculas(const TParsedArgs& args, TCliIo& io) {
  return RunTransform(args, io, 0, TNameTransform::Upper);
}

int CmdMinusculas(const TParsedArgs& args, TCliIo& io) {
  return RunTransform(args, io, 0, TNameTransform::Lower);
}

int CmdCapitalizar(const TParsedArgs& args, TCliIo& io) {
  return RunTransform(args, io, 0, TNameTransform::Capitalize);
}

int CmdSubstituir(const TParsedArgs& args, TCliIo& io) {
  return RunTransform(args, io, 2, TNameTransform::Replace);
}

int CmdAcrescentar(const TParsedArgs& args, TCliIo& io) {
  return RunTransform(args, io, 1, TNameTransform::Prepend);
}

int CmdRemoverAcentos(const TParsedArgs& args, TCliIo& io) {
  return RunTransform(args, io, 0, TNameTransform::RemoveAccents);
}

namespace {

// The tags' part: each file repaired gets one line, "NOME: Título «velho» -> «novo» (regra); ...",
// and its entry goes into `changed`. With the names' part to come, a folder of the list is left
// for it to tell. False when the run was given up for its history.
bool RepairTags(const TToolInput& input, TReporter& reporter, bool simulate, bool namesToo,
                std::set<std::string>& changed) {
  const TAccentTagsRun run = RepairAccentTags(input, simulate, reporter.Progress(input.entries));
  if (reporter.GivenUp(run.report)) {
    return false;
  }
  TRunReport others;
  for (const TFileOutcome& file : run.report.files) {
    const auto changes = run.changes.find(file.entry);
    if (file.kind != TFileOutcome::TKind::Changed || changes == run.changes.end()) {
      if (!namesToo || !IsFolderEntry(file.entry)) {
        others.files.push_back(file);
      }
      continue;
    }
    changed.insert(file.entry);
    std::string line;
    for (const TAccentTagChange& change : changes->second) {
      line += (line.empty() ? "" : "; ") + EscapeControls(change.label) + " «" +
              EscapeControls(change.before) + "» -> «" + EscapeControls(change.after) + "» (" + change.rule +
              ")";
    }
    reporter.Changed(Shown(file.entry) + ": " + line);
  }
  reporter.Outcomes(others, true);
  return true;
}

// The names' part: each name repaired is told with the rule that explains it, "velho -> novo
// (regra)"; a file the tags' part counted (`counted`) is not counted again. False when the run
// was given up for its history.
bool RepairNames(const TToolInput& input, TReporter& reporter, bool simulate,
                 const std::set<std::string>& counted) {
  const TAccentNamesPlan planned = PlanAccentNames(input);
  const TRunReport report = simulate ? SimulateRenamePlan(planned.plan)
                                     : ApplyRenamePlan(planned.plan, reporter.Progress(input.entries));
  if (reporter.GivenUp(report)) {
    return false;
  }
  TRunReport others;
  for (const TFileOutcome& file : report.files) {
    if (file.kind == TFileOutcome::TKind::Changed) {
      const auto rule = planned.rules.find(file.entry);
      const std::string line = Shown(file.entry) + " -> " + Shown(file.target) +
                               (rule != planned.rules.end() ? " (" + rule->second + ")" : std::string());
      if (counted.count(file.entry) != 0) {
        reporter.Line(line);
      } else {
        reporter.Changed(line);
      }
    } else {
      others.files.push_back(file);
    }
  }
  reporter.Outcomes(others, true);
  return true;
}

}  // namespace

// --tags, --nomes, or both: the tags first, then the names, each its own batch in the history.
int CmdConsertarAcentos(const TParsedArgs& args, TCliIo& io) {
  TToolTarget target;
  int exitCode = kExitOk;
  if (!MakeToolTarget(io, args, 0, true, target, exitCode)) {
    return exitCode;
  }
  const bool simulate = args.Has("--simular");
  const bool names = args.Has("--nomes") || !args.Has("--tags");
  const bool tags = args.Has("--tags") || !args.Has("--nomes");
  TReporter reporter(io, args);
  reporter.SetPlan(simulate);
  ReportSkippedFolders(reporter, target.skipped);
  // A file whose tags and name are repaired counts once.
  std::set<std::string> changed;
  if (tags && !RepairTags(target.input, reporter, simulate, names, changed)) {
    return kExitFailures;
  }
  // The list again: the tags' writes may have rebuilt files, the names go by what stands now.
  TToolTarget again;
  if (names && tags && !MakeToolTarget(io, args, 0, true, again, exitCode)) {
    return exitCode;
  }
  if (names && !RepairNames(tags ? again.input : target.input, reporter, simulate, changed)) {
    return kExitFailures;
  }
  return reporter.Finish();
}

int CmdGerarNumeros(const TParsedArgs& args, TCliIo& io) {
  return RunRenameCommand(args, io, 0, [](const TParsedArgs& parsed, bool simulate) {
    TPlanSetup setup;
    std::uint32_t seed = PrefixSeedNow();
    const bool seeded = parsed.values.count("--semente") != 0;
    if (seeded && !ParseSeed(parsed.Value("--semente", ""), seed)) {
      setup.error =
          "semente inválida: " + Shown(parsed.Value("--semente", "")) + " (use um número de 0 a 4294967295).";
    }
    if (simulate && !seeded) {
      setup.note = "sorteio da semente " + std::to_string(seed) +
                   "; sem --semente a execução real sorteia de novo (--semente " + std::to_string(seed) +
                   " repete este sorteio).";
    }
    // Over a tree each folder is numbered on its own, unless the whole list is one lot.
    const bool oneLot = parsed.Has("--um-so-lote");
    setup.planner = [seed, oneLot](const TToolInput& input) {
      const int count = static_cast<int>(input.entries.size());
      return PlanAddPrefixes(input, oneLot ? DrawPrefixNumbers(count, seed, TProgress())
                                           : DrawPrefixNumbersPerFolder(input.entries, seed, TProgress()));
    };
    return setup;
  });
}

int CmdApagarNumeros(const TParsedArgs& args, TCliIo& io) {
  return RunRenameCommand(args, io, 0, [](const TParsedArgs&, bool) {
    TPlanSetup setup;
    setup.planner = [](const TToolInput& input) { return PlanRemovePrefixes(input); };
    return setup;
  });
}

int CmdMover(const TParsedArgs& args, TCliIo& io) {
  return RunRenameCommand(args, io, 0, [](const TParsedArgs& parsed, bool) {
    TPlanSetup setup;
    // The separator box: at most one character, letters in upper case.
    const std::string value = DecodeName(parsed.Value("--separador", "-"));
    if (Utf8Length(value) > 1) {
      setup.error = "o separador tem no máximo um caractere.";
    }
    const std::string separator = ToUpperName(value);
    setup.planner = [separator](const TToolInput& input) { return PlanPerformerFolders(input, separator); };
    return setup;
  });
}
